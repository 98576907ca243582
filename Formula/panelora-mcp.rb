# Homebrew formula for panelora-mcp, built from the head of the repository it
# sits in. With this clone tapped (Homebrew then reads this folder):
#   brew tap panelora/local /path/to/this/clone
#   brew install --HEAD panelora/local/panelora-mcp
class PaneloraMcp < Formula
  desc "MCP server with which an AI assistant designs an app's store screenshots"
  # The repository this file is in (the tap's clone of it).
  head "file://#{File.expand_path("..", __dir__)}", using: :git

  depends_on "cmake" => :build
  depends_on "nlohmann-json" => :build
  depends_on "pkgconf" => :build
  depends_on "cairo"
  depends_on "fontconfig"
  depends_on "glib"
  depends_on "harfbuzz"
  depends_on "jpeg-turbo"
  depends_on "libdeflate"
  depends_on "libexif"
  depends_on "libpng"
  depends_on "little-cms2"
  depends_on "pango"

  uses_from_macos "zlib"

  def install
    system "cmake", "-S", ".", "-B", "build", "-DPANELORA_TESTS=OFF", "-DPANELORA_BENCH=OFF", *std_cmake_args
    system "cmake", "--build", "build", "--target", "panelora-mcp"
    system "cmake", "--install", "build"
  end

  def caveats
    <<~EOS
      Captions are drawn in fonts that come as casks (without them text is
      drawn in a fallback font, and panelora-mcp names each missing one):
        brew install --cask "font-inter" "font-quicksand" "font-noto-serif" \\
          "font-jetbrains-mono" "font-noto-sans" "font-noto-sans-arabic" \\
          "font-noto-naskh-arabic" "font-noto-sans-hebrew" "font-noto-serif-hebrew" \\
          "font-noto-sans-sc" "font-noto-serif-sc" "font-noto-color-emoji"
      For capturing Android devices: brew install --cask android-platform-tools

      Register it with an MCP host as a stdio server with the command
        #{opt_bin}/panelora-mcp
    EOS
  end

  test do
    assert_match(/^panelora-mcp \d+\.\d+$/, shell_output("#{bin}/panelora-mcp --version"))
    initialize = {
      jsonrpc: "2.0", id: 1, method: "initialize",
      params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "brew-test", version: "1" } }
    }
    reply = JSON.parse(pipe_output("#{bin}/panelora-mcp", "#{initialize.to_json}\n", 0).lines.first)
    assert_equal 1, reply["id"]
    assert_equal "panelora", reply["result"]["serverInfo"]["name"]
    assert_equal "2025-06-18", reply["result"]["protocolVersion"]
  end
end
