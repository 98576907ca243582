// Writes the reference exports: a fixed set of designs (corner radii 0 to
// 30, translucent and gradient backgrounds, an image background, Arabic,
// Japanese and emoji captions, caption and screenshot shadows, sizes from
// 100x100 to 5244x2950), each exported as PNG and as JPEG by the given binary.
// Two binaries' folders compared with `cmp` show whether a change moved any
// exported pixel:
//
//   node scripts/reference-exports.mjs OUT [BINARY]      (BINARY: build/panelora-mcp)
//   node scripts/reference-exports.mjs /tmp/a old/panelora-mcp
//   node scripts/reference-exports.mjs /tmp/b && diff -r /tmp/a /tmp/b && echo same
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const out = resolve(process.argv[2] ?? 'out/reference');
if (process.argv[3]) process.env.PANELORA_BIN = resolve(process.argv[3]);
const { connect, pngImage } = await import('../tests/e2e/client.mjs');
const png = (width, height, colour) => pngImage(width, height, colour, { alpha: true });

// "#RRGGBB" or "#RRGGBBAA" as project.json stores a colour.
const rgba = (hex) => {
  const n = (i) => parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16) / 255;
  return { red: n(0), green: n(1), blue: n(2), alpha: hex.length > 7 ? n(3) : 1 };
};
const colours = (object) => Object.fromEntries(Object.entries(object).map(
  ([key, value]) => [key, typeof value === 'string' && value.startsWith('#') ? rgba(value) : value]));

let counter = 0;
const id = () => `00000000-0000-4000-8000-${String(++counter).padStart(12, '0')}`;
const caption = (text, extra = {}) => ({ text, size: 7, weight: 'bold', design: 'standard', color: '#FFFFFF', ...extra });

const designs = [
  { w: 1320, h: 2868, radius: 8, shadow: true, bg: { kind: 'gradient', gradientStart: '#FF6A00', gradientEnd: '#7A00FF', gradientAngle: 160 },
    top: caption('Plan your week\nin seconds', { shadow: true, shadowBlur: 1.5, shadowOffset: 0.4 }), bottom: caption('Smart lists', { size: 4, weight: 'regular' }) },
  { w: 1024, h: 500, radius: 0, shadow: false, bg: { kind: 'solid', color: '#102030' }, top: caption('Summer sale 🎉'), bottom: caption('') },
  { w: 5244, h: 2950, radius: 30, shadow: true, bg: { kind: 'solid', color: '#20406080' },
    top: caption('عادات صغيرة، نتائج كبيرة', { design: 'serif' }), bottom: caption('毎日の習慣を記録', { size: 4, design: 'rounded' }) },
  { w: 100, h: 100, radius: 12.34, shadow: true, bg: { kind: 'gradient', gradientStart: '#00000000', gradientEnd: '#FFFFFF80', gradientAngle: 90 },
    top: caption('Tiny', { design: 'monospaced' }), bottom: caption('') },
  { w: 2064, h: 2752, radius: 1.5, shadow: true, bg: { kind: 'image', imageName: 'backdrop.png', color: '#000000' },
    top: caption('Focus, then rest', { weight: 'black', color: '#000000CC', shadow: true, shadowColor: '#FFFFFF', shadowBlur: 3, shadowOffset: -1 }),
    bottom: caption('Long bottom caption that wraps over more than one line on a tablet', { size: 3.5, weight: 'medium' }) },
  { w: 2880, h: 1800, radius: 5, shadow: false, screenshot: null, bg: { kind: 'solid', color: '#FAFAFA' },
    top: caption('No screenshot: a placeholder', { color: '#222222' }), bottom: caption('') },
];

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
const work = join(out, 'work');
const project = join(work, 'Reference.panelora');
mkdirSync(join(project, 'Images'), { recursive: true });
writeFileSync(join(project, 'Images', 'shot.png'),
  png(603, 1311, (x, y) => [(x * 7) & 255, (y * 3) & 255, (x ^ y) & 255, y < 40 ? 160 : 255]));
writeFileSync(join(project, 'Images', 'backdrop.png'),
  png(300, 200, (x, y) => [x & 255, y & 255, 128, 255]));
const groups = designs.map((d, i) => ({
  id: id(), platform: i % 2 ? 'android' : 'ios', kind: 'screenshots', name: `Design ${i + 1}`,
  canvasWidth: d.w, canvasHeight: d.h,
  screens: [{
    id: id(), topText: colours(d.top), bottomText: colours(d.bottom), background: colours(d.bg),
    screenshotName: d.screenshot === null ? undefined : 'shot.png',
    screenshotScale: 0.9, screenshotOffset: i - 2, cornerRadius: d.radius, shadow: d.shadow,
  }],
}));
writeFileSync(join(project, 'project.json'),
  JSON.stringify({ version: 2, exportFormat: 'png', jpegQuality: 0.9, groups }));

const session = await connect({ cwd: work });
for (const format of ['png', 'jpeg']) {
  const result = await session.client.callTool({
    name: 'export', arguments: { project, folder: join(out, format), format },
  });
  if (result.isError) throw new Error(result.content[0].text);
}
await session.close();
rmSync(work, { recursive: true, force: true });
console.log(`reference exports in ${out}`);
