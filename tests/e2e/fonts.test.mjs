// Fonts come through fontconfig. With a fontconfig set-up that has none of the
// caption fonts, the server still draws and exports (in fontconfig's fallback)
// and names each missing family once on standard error, with what installs
// it; with the usual fonts installed it says nothing.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { callOk, connect, makeTempDir } from './client.mjs';

// Every family the captions ask for, the emoji fallback included, as the
// platform's packages name them: Homebrew's casks have the CJK fonts one
// language each, and no monospaced one (that design falls back to Noto Sans SC).
const captionFamilies = process.platform === 'darwin' ? [
  'Inter', 'Quicksand', 'Noto Serif', 'JetBrains Mono', 'Noto Sans', 'Noto Sans Arabic', 'Noto Naskh Arabic',
  'Noto Sans Hebrew', 'Noto Serif Hebrew', 'Noto Sans SC', 'Noto Serif SC', 'Noto Color Emoji',
] : [
  'Inter', 'Quicksand', 'Noto Serif', 'JetBrains Mono', 'Noto Sans', 'Noto Sans Arabic', 'Noto Naskh Arabic',
  'Noto Sans Hebrew', 'Noto Serif Hebrew', 'Noto Sans CJK SC', 'Noto Serif CJK SC', 'Noto Sans Mono CJK SC',
  'Noto Color Emoji',
];
const designs = ['standard', 'rounded', 'serif', 'monospaced'];

// A DejaVu font file, as the usual fontconfig set-up finds it (Debian:
// fonts-dejavu-core; Homebrew: the font-dejavu cask), or nothing.
function dejaVuFile() {
  const match = spawnSync('fc-match', ['--format=%{file}', 'DejaVu Sans'], { encoding: 'utf8' });
  const file = match.status === 0 ? match.stdout.trim() : '';
  return /^DejaVu/.test(basename(file)) && existsSync(file) ? file : undefined;
}
const unrelatedFont = dejaVuFile();

// A package with one 1024 × 500 group and a screen per design, each with
// Latin, Arabic, CJK and emoji captions; gives its path and a screen id.
function writePackage(folder) {
  const path = join(folder, 'Fonts.panelora');
  mkdirSync(join(path, 'Images'), { recursive: true });
  const screens = designs.map((design) => ({
    id: randomUUID().toUpperCase(),
    topText: { text: 'Plan your week 🚀', design },
    bottomText: { text: 'خطط لأسبوعك 计划', design, weight: 'bold' },
  }));
  const group = {
    id: randomUUID().toUpperCase(), platform: 'android', kind: 'featureGraphic', name: '',
    canvasWidth: 1024, canvasHeight: 500, screens,
  };
  writeFileSync(join(path, 'project.json'),
    JSON.stringify({ version: 2, exportFormat: 'png', jpegQuality: 0.9, groups: [group] }));
  return { path, screenId: screens[0].id };
}

// Exports the package twice and previews a screen, then ends the server;
// gives the exported files' sizes and everything it wrote on standard error.
async function drawAndClose(folder, env) {
  const { path, screenId } = writePackage(folder);
  const session = await connect({ cwd: folder, env });
  const out = join(folder, 'out');
  try {
    await callOk(session.client, 'export', { project: path, folder: out });
    await callOk(session.client, 'render_preview', { project: path, screen: screenId });
    await callOk(session.client, 'export', { project: path, folder: out });
  } finally {
    await session.close();  // waits for the server's exit, so all of its output is in
  }
  const files = readdirSync(out, { recursive: true }).filter((name) => name.endsWith('.png'));
  const sizes = files.map((name) => {
    const bytes = readFileSync(join(out, name));
    return `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
  });
  return { sizes, stderr: session.stderrText() };
}

describe('fonts', () => {
  let temp;
  before(() => { temp = makeTempDir(); });
  after(() => temp?.cleanup());

  test('a set-up without the caption fonts draws in the fallback and names each missing family once',
    { skip: unrelatedFont ? false : 'no DejaVu font to stand in (Debian: fonts-dejavu-core; Homebrew: font-dejavu)' }, async () => {
      const folder = join(temp.path, 'bare');
      mkdirSync(join(folder, 'fonts'), { recursive: true });
      copyFileSync(unrelatedFont, join(folder, 'fonts', basename(unrelatedFont)));
      writeFileSync(join(folder, 'fonts.conf'), `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>${join(folder, 'fonts')}</dir>
  <cachedir>${join(folder, 'cache')}</cachedir>
</fontconfig>
`);
      const { sizes, stderr } = await drawAndClose(folder, { FONTCONFIG_FILE: join(folder, 'fonts.conf') });

      assert.deepEqual(sizes, Array(designs.length).fill('1024x500'));
      // Nothing but one line per missing family.
      const lines = stderr.split('\n').filter((line) => line !== '');
      const said = lines.map((line) => {
        const parts = /^panelora-mcp: the font "([^"]+)" is not installed, so text meant for it is drawn in a fallback font; install it with: (apt install|brew install --cask) (\S+)$/.exec(line);
        assert.ok(parts, `unexpected line on standard error: ${line}`);
        return { family: parts[1], command: `${parts[2]} ${parts[3]}` };
      });
      assert.deepEqual(said.map((s) => s.family).sort(), [...captionFamilies].sort());
      const inter = said.find((s) => s.family === 'Inter');
      assert.equal(inter.command, process.platform === 'darwin' ? 'brew install --cask font-inter' : 'apt install fonts-inter');
    });

  test('with the usual fonts installed nothing is said', async () => {
    const folder = join(temp.path, 'usual');
    mkdirSync(folder);
    const { sizes, stderr } = await drawAndClose(folder, {});
    assert.equal(sizes.length, designs.length);
    assert.equal(stderr, '');
  });
});
