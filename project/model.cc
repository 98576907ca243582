#include "project/model.h"

#include "base/text.h"

namespace panelora {

// ---- Enumerations ---------------------------------------------------------

std::string_view enumText(TextWeight value) {
  switch (value) {
    case TextWeight::regular:
      return "regular";
    case TextWeight::medium:
      return "medium";
    case TextWeight::semibold:
      return "semibold";
    case TextWeight::bold:
      return "bold";
    case TextWeight::heavy:
      return "heavy";
    case TextWeight::black:
      return "black";
  }
  return "";
}

std::string_view enumText(TextDesign value) {
  switch (value) {
    case TextDesign::standard:
      return "standard";
    case TextDesign::rounded:
      return "rounded";
    case TextDesign::serif:
      return "serif";
    case TextDesign::monospaced:
      return "monospaced";
  }
  return "";
}

std::string_view enumText(BackgroundKind value) {
  switch (value) {
    case BackgroundKind::solid:
      return "solid";
    case BackgroundKind::gradient:
      return "gradient";
    case BackgroundKind::image:
      return "image";
  }
  return "";
}

std::string_view enumText(Platform value) {
  switch (value) {
    case Platform::iOS:
      return "ios";
    case Platform::android:
      return "android";
    case Platform::macOS:
      return "macos";
  }
  return "";
}

std::string_view enumText(GroupKind value) {
  switch (value) {
    case GroupKind::screenshots:
      return "screenshots";
    case GroupKind::productPageHeader:
      return "productPageHeader";
    case GroupKind::searchResults:
      return "searchResults";
    case GroupKind::featureGraphic:
      return "featureGraphic";
  }
  return "";
}

std::string_view enumText(ExportFormat value) {
  switch (value) {
    case ExportFormat::png:
      return "png";
    case ExportFormat::jpeg:
      return "jpeg";
  }
  return "";
}

namespace {

constexpr const auto& allCases(TextWeight) { return kAllTextWeights; }
constexpr const auto& allCases(TextDesign) { return kAllTextDesigns; }
constexpr const auto& allCases(BackgroundKind) { return kAllBackgroundKinds; }
constexpr const auto& allCases(Platform) { return kAllPlatforms; }
constexpr const auto& allCases(GroupKind) { return kAllGroupKinds; }
constexpr const auto& allCases(ExportFormat) { return kAllExportFormats; }

}  // namespace

template <typename Enum>
std::optional<Enum> enumFromText(std::string_view text) {
  for (Enum value : allCases(Enum{})) {
    if (enumText(value) == text) return value;
  }
  return std::nullopt;
}

template std::optional<TextWeight> enumFromText<TextWeight>(std::string_view);
template std::optional<TextDesign> enumFromText<TextDesign>(std::string_view);
template std::optional<BackgroundKind> enumFromText<BackgroundKind>(std::string_view);
template std::optional<Platform> enumFromText<Platform>(std::string_view);
template std::optional<GroupKind> enumFromText<GroupKind>(std::string_view);
template std::optional<ExportFormat> enumFromText<ExportFormat>(std::string_view);

// ---- Defaults and operations ------------------------------------------------

Caption defaultTopCaption() {
  Caption caption;
  caption.text = "Your headline here";
  caption.size = 7.5;
  caption.weight = TextWeight::bold;
  return caption;
}

Caption defaultBottomCaption() {
  Caption caption;
  caption.size = 4.5;
  caption.weight = TextWeight::medium;
  return caption;
}

std::set<std::string> referencedImageNames(const Project& project) {
  std::set<std::string> names;
  for (const ScreenGroup& group : project.groups) {
    for (const ScreenDesign& screen : group.screens) {
      if (screen.screenshotName) names.insert(*screen.screenshotName);
      if (screen.background.imageName) names.insert(*screen.background.imageName);
    }
  }
  return names;
}

std::vector<std::size_t> groupsInPlatformOrder(const Project& project) {
  std::vector<std::size_t> order;
  order.reserve(project.groups.size());
  for (Platform platform : kAllPlatforms) {
    for (std::size_t i = 0; i < project.groups.size(); ++i) {
      if (project.groups[i].platform == platform) order.push_back(i);
    }
  }
  return order;
}

std::string addImage(ProjectPackage& package, ImageData image, std::string_view extension) {
  std::string name =
      Uuid::random().text() + "." + (extension.empty() ? std::string("png") : lowerCased(extension));
  package.images[name] = std::move(image);
  return name;
}

}  // namespace panelora

// ---- Hashes -------------------------------------------------------------------

namespace {

struct Hasher {
  std::size_t seed = 0x9E3779B97F4A7C15ull;

  void mix(std::size_t h) { seed ^= h + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2); }
  template <typename T>
  Hasher& add(const T& value) {
    mix(std::hash<T>{}(value));
    return *this;
  }
  Hasher& add(double value) {
    // 0.0 == -0.0, so both must hash alike.
    mix(value == 0 ? 0 : std::hash<double>{}(value));
    return *this;
  }
  template <typename T>
  Hasher& add(const std::optional<T>& value) {
    mix(value.has_value());
    if (value) add(*value);
    return *this;
  }
  template <typename T>
  Hasher& add(const std::vector<T>& values) {
    mix(values.size());
    for (const T& value : values) add(value);
    return *this;
  }
};

}  // namespace

std::size_t std::hash<panelora::Uuid>::operator()(const panelora::Uuid& value) const noexcept {
  std::string_view bytes(reinterpret_cast<const char*>(value.bytes().data()), value.bytes().size());
  return std::hash<std::string_view>{}(bytes);
}

std::size_t std::hash<panelora::RGBAColor>::operator()(const panelora::RGBAColor& c) const noexcept {
  return Hasher{}.add(c.red).add(c.green).add(c.blue).add(c.alpha).seed;
}

std::size_t std::hash<panelora::Caption>::operator()(const panelora::Caption& c) const noexcept {
  return Hasher{}
      .add(c.text)
      .add(c.size)
      .add(c.weight)
      .add(c.design)
      .add(c.color)
      .add(c.offset)
      .add(c.shadow)
      .add(c.shadowColor)
      .add(c.shadowBlur)
      .add(c.shadowOffset)
      .seed;
}

std::size_t std::hash<panelora::Background>::operator()(const panelora::Background& b) const noexcept {
  return Hasher{}
      .add(b.kind)
      .add(b.color)
      .add(b.gradientStart)
      .add(b.gradientEnd)
      .add(b.gradientAngle)
      .add(b.imageName)
      .seed;
}

std::size_t std::hash<panelora::ScreenDesign>::operator()(const panelora::ScreenDesign& s) const noexcept {
  return Hasher{}
      .add(s.id)
      .add(s.background)
      .add(s.topText)
      .add(s.bottomText)
      .add(s.screenshotName)
      .add(s.screenshotScale)
      .add(s.screenshotOffset)
      .add(s.cornerRadius)
      .add(s.shadow)
      .seed;
}

std::size_t std::hash<panelora::ScreenGroup>::operator()(const panelora::ScreenGroup& g) const noexcept {
  return Hasher{}
      .add(g.id)
      .add(g.platform)
      .add(g.kind)
      .add(g.name)
      .add(g.canvasWidth)
      .add(g.canvasHeight)
      .add(g.screens)
      .seed;
}

std::size_t std::hash<panelora::Project>::operator()(const panelora::Project& p) const noexcept {
  return Hasher{}.add(p.version).add(p.groups).add(p.exportFormat).add(p.jpegQuality).seed;
}

std::size_t std::hash<panelora::ProjectPackage>::operator()(
    const panelora::ProjectPackage& p) const noexcept {
  Hasher hasher;
  hasher.add(p.project);
  hasher.mix(p.images.size());
  for (const auto& [name, image] : p.images) {
    std::shared_ptr<const std::string> bytes = image.bytes();
    hasher.add(name).add(bytes ? *bytes : std::string());
  }
  return hasher.seed;
}
