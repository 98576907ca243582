// A demo MCP session against the built server: the steps an assistant would
// take, printed as they happen. Run with `make demo` (or `node scripts/demo.mjs`
// after a build; PANELORA_BIN picks another binary).
//
// The session is a list of steps. Add one with a single line:
//   step('What it shows', 'tool_name', { argument: 'value' });
// Arguments may be a function of the context, (ctx) => ({ ... }), to use the
// project path or what earlier steps found (ctx.groupId, ctx.screenId, ...).
// A step whose tool is not in the server's catalogue is skipped.
import { mkdirSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';

import { connect, pngImage, repoRoot, serverBinary, textOf } from '../tests/e2e/client.mjs';

const outDir = join(repoRoot, 'out', 'demo');
const ctx = {
  outDir,
  project: join(outDir, 'Demo.panelora'),
  exportDir: join(outDir, 'export'),
  samples: join(repoRoot, 'scripts', 'demo-samples'),
  sampleDir: join(outDir, 'samples'),
  habits: join(outDir, 'Habits.panelora'),
  habitsExport: join(outDir, 'habits-export'),
};

const steps = [];
// A tool call. Options: expectError (the call is meant to fail),
// after(result, ctx), and when(ctx), which skips the step when it is false.
const step = (title, tool, args = {}, options = {}) => steps.push({ title, tool, args, ...options });
// Anything else: run(client, ctx) prints what it wants.
const custom = (title, run) => steps.push({ title, run });

// Reads the JSON that describe_project (or create_project, after its first
// line) returns, and notes the first group and screen ids.
function noteIds(result, context) {
  const text = textOf(result);
  const json = JSON.parse(text.slice(text.indexOf('{')));
  const group = json.groups?.[0];
  if (group) context.groupId = group.group;
  const screen = json.groups?.flatMap((g) => g.screens ?? [])[0];
  if (screen) context.screenId = screen.screen;
}

// ---- The session ------------------------------------------------------------

custom('Handshake', async (client) => {
  const info = client.getServerVersion();
  console.log(`server ${info.name} ${info.version}, capabilities ${JSON.stringify(client.getServerCapabilities())}`);
  console.log('instructions:');
  console.log(indent(client.getInstructions()));
});

custom('The tool catalogue', async (client, context) => {
  const { tools } = await client.listTools();
  context.tools = new Set(tools.map((t) => t.name));
  for (const tool of tools) console.log(`  ${tool.name.padEnd(16)} ${tool.description.split('. ')[0]}`);
});

step('Store sizes for iOS', 'list_presets', { platform: 'ios' });
step('Create a project with the usual groups', 'create_project', (c) => ({ project: c.project }), { after: noteIds });
step('Add a Mac App Store group', 'add_group', (c) => ({ project: c.project, platform: 'macos', kind: 'screenshots' }));
step('Add a screen with a headline', 'add_screen',
  (c) => ({ project: c.project, group: c.groupId, top_text: 'Track every habit', bottom_text: 'Streaks, reminders and stats' }));
step('Describe the project', 'describe_project', (c) => ({ project: c.project }), { after: noteIds });
const hasScreen = (c) => Boolean(c.screenId);
step('Preview the first screen', 'render_preview', (c) => ({ project: c.project, screen: c.screenId, max_size: 600 }), { when: hasScreen });
step('Export every group with screens', 'export', (c) => ({ project: c.project, folder: c.exportDir }), { when: hasScreen });
step('Devices that could be captured', 'list_devices');
step('A mistake the assistant can recover from', 'describe_project', { project: join(outDir, 'Missing') }, { expectError: true });

// ---- A sample app in three languages ----------------------------------------
// Made-up screenshots (written here as PNG files), captions in English, Arabic
// (right to left) and Japanese, on an iOS and an Android group; then a
// preview of the Arabic screen, an overview of the iOS group, the iOS group
// copied with German captions, a check of the whole project and an export of
// every group.

const sampleCaptions = [
  { lang: 'English', top: 'Track every habit', bottom: 'Streaks, reminders and stats', accent: [79, 70, 229] },
  { lang: 'Arabic', top: 'تابع كل عاداتك', bottom: 'سلاسل وتذكيرات وإحصاءات', accent: [16, 185, 129] },
  { lang: 'Japanese', top: 'すべての習慣を記録', bottom: '連続記録・リマインダー・統計 🎯', accent: [244, 63, 94] },
];

custom('Sample screenshots of a made-up habit tracker', async (client, context) => {
  mkdirSync(context.sampleDir, { recursive: true });
  context.samplePngs = sampleCaptions.map((caption, index) => {
    const file = join(context.sampleDir, `habits-${index + 1}.png`);
    writeFileSync(file, sampleScreenshot(1206, 2622, caption.accent, index));
    console.log(`  ${file}`);
    return file;
  });
});
step('Create the habit tracker project: one iOS and one Android group', 'create_project',
  (c) => ({ project: c.habits, groups: [{ platform: 'ios', kind: 'screenshots' }, { platform: 'android', kind: 'screenshots' }] }),
  { after: (result, c) => { c.habitGroups = describedGroups(result).map((g) => g.group); } });
const hasHabitGroups = (c) => Boolean(c.habitGroups && c.samplePngs);
for (const [groupIndex, platform] of ['iOS', 'Android'].entries()) {
  for (const [index, caption] of sampleCaptions.entries()) {
    step(`${platform} screen ${index + 1}, captions in ${caption.lang}`, 'add_screen', (c) => ({
      project: c.habits, group: c.habitGroups[groupIndex], screenshot_path: c.samplePngs[index],
      top_text: caption.top, bottom_text: caption.bottom,
    }), { when: hasHabitGroups });
  }
}
step('Describe the habit tracker', 'describe_project', (c) => ({ project: c.habits }), {
  when: hasHabitGroups,
  after: (result, c) => { c.arabicScreen = describedGroups(result)[0]?.screens?.[1]?.screen; },
});
step('Preview the Arabic screen', 'render_preview', (c) => ({ project: c.habits, screen: c.arabicScreen }),
  { when: (c) => Boolean(c.arabicScreen) });
step('Look at the whole iOS group at once: every screen side by side', 'render_preview',
  (c) => ({ project: c.habits, group: c.habitGroups[0] }), { when: (c) => Boolean(c.arabicScreen) });
step('The iOS set in German, in one call: the same look, German captions', 'copy_group', (c) => ({
  project: c.habits, group: c.habitGroups[0], name: 'Deutsch',
  screens: [
    { top_text: 'Jede Gewohnheit im Blick', bottom_text: 'Serien, Erinnerungen und Statistiken' },
    { top_text: 'Jede Gewohnheit im Blick', bottom_text: 'Benachrichtigungseinstellungen' },
    { top_text: 'Alle Gewohnheiten erfassen', bottom_text: 'Serien, Erinnerungen, Statistiken 🎯' },
  ],
}), { when: (c) => Boolean(c.arabicScreen) });
step('Check the whole project before export: what a store would refuse, what looks wrong', 'check_project',
  (c) => ({ project: c.habits }), { when: (c) => Boolean(c.arabicScreen), after: (result, c) => {
    c.germanGroup = /iOS Deutsch \(([0-9A-F]{8})\)/.exec(textOf(result))?.[1];
  } });
step('Darken the German gradient where the bottom captions stand', 'update_screen',
  (c) => ({ project: c.habits, group: c.germanGroup, background: { gradient_end: '#0369A1' } }),
  { when: (c) => Boolean(c.germanGroup) });
step('Check the German group again', 'check_project', (c) => ({ project: c.habits, group: c.germanGroup }),
  { when: (c) => Boolean(c.germanGroup) });
step('Rename the German group, by mistake', 'update_group',
  (c) => ({ project: c.habits, group: c.germanGroup, name: 'Deutsch (alt)' }), { when: (c) => Boolean(c.germanGroup) });
step('Undo the rename: the project as it was before it', 'undo', (c) => ({ project: c.habits }),
  { when: (c) => Boolean(c.germanGroup) });
step('Export every group of the habit tracker', 'export', (c) => ({ project: c.habits, folder: c.habitsExport }),
  { when: (c) => Boolean(c.arabicScreen) });
custom('Where the exported files are', async (client, context) => {
  const files = listFiles(context.habitsExport);
  if (files.length === 0) {
    console.log('  (nothing was exported)');
    return;
  }
  console.log(`  ${context.habitsExport}`);
  for (const file of files) {
    console.log(`    ${relative(context.habitsExport, file)}  (${statSync(file).size} bytes)`);
  }
});

// The groups of the JSON that create_project and describe_project return.
function describedGroups(result) {
  const text = textOf(result);
  return JSON.parse(text.slice(text.indexOf('{'))).groups ?? [];
}

function listFiles(folder) {
  let entries;
  try {
    entries = readdirSync(folder, { withFileTypes: true });
  } catch {
    return [];
  }
  return entries.flatMap((entry) => {
    const path = join(folder, entry.name);
    return entry.isDirectory() ? listFiles(path) : [path];
  }).sort();
}

// A phone screenshot of a habit list: status bar, a header in the accent
// colour, cards with a check circle, a title line and a progress bar.
function sampleScreenshot(width, height, accent, variant) {
  const rgb = Buffer.alloc(width * height * 3);
  const paint = (x0, y0, x1, y1, [r, g, b]) => {
    for (let y = Math.max(0, y0); y < Math.min(height, y1); y += 1) {
      for (let x = Math.max(0, x0); x < Math.min(width, x1); x += 1) {
        const at = (y * width + x) * 3;
        rgb[at] = r; rgb[at + 1] = g; rgb[at + 2] = b;
      }
    }
  };
  const light = accent.map((c) => Math.round(c + (255 - c) * 0.85));
  paint(0, 0, width, height, [242, 242, 247]);
  paint(0, 0, width, 420, accent);
  paint(60, 200, 60 + 420 + variant * 80, 260, [255, 255, 255]);  // the title
  paint(60, 300, 60 + 300, 330, light);
  for (let card = 0; card < 8; card += 1) {
    const top = 480 + card * 260;
    paint(48, top, width - 48, top + 220, [255, 255, 255]);
    const done = (card + variant) % 3 !== 0;
    paint(90, top + 70, 170, top + 150, done ? accent : [209, 209, 214]);
    paint(210, top + 70, 210 + 300 + ((card * 137 + variant * 61) % 380), top + 100, [28, 28, 30]);
    paint(210, top + 130, width - 90, top + 150, [229, 229, 234]);
    paint(210, top + 130, 210 + Math.round((width - 300) * (((card * 29 + variant * 17) % 90) + 10) / 100), top + 150, accent);
  }
  return pngImage(width, height, (x, y) => rgb.subarray((y * width + x) * 3, (y * width + x) * 3 + 3));
}

// ---- Running ----------------------------------------------------------------

function indent(text, prefix = '    ') {
  return text.split('\n').map((line) => prefix + line).join('\n');
}

function shorten(text, maxLines = 30) {
  const lines = text.split('\n');
  if (lines.length <= maxLines) return text;
  return [...lines.slice(0, maxLines), `... (${lines.length - maxLines} more lines)`].join('\n');
}

async function main() {
  rmSync(outDir, { recursive: true, force: true });
  mkdirSync(outDir, { recursive: true });
  console.log(`Demo MCP session with ${serverBinary}`);
  console.log(`Files go to ${outDir}\n`);

  const session = await connect({ cwd: outDir, stderr: 'inherit', name: 'panelora-demo' });
  const { client } = session;
  let failures = 0;
  let images = 0;
  try {
    for (const [index, s] of steps.entries()) {
      console.log(`── ${index + 1}. ${s.title}`);
      if (s.run) {
        await s.run(client, ctx);
        console.log();
        continue;
      }
      if (ctx.tools && !ctx.tools.has(s.tool)) {
        console.log(`  (skipped: this build has no ${s.tool} tool yet)\n`);
        continue;
      }
      if (s.when && !s.when(ctx)) {
        console.log('  (skipped: the project has no screen to show yet)\n');
        continue;
      }
      const args = typeof s.args === 'function' ? s.args(ctx) : s.args;
      console.log(`  → ${s.tool} ${JSON.stringify(args)}`);
      const result = await client.callTool({ name: s.tool, arguments: args });
      for (const item of result.content) {
        if (item.type === 'text') console.log(indent(shorten(item.text)));
        if (item.type === 'image') {
          const file = join(outDir, `image-${++images}.${item.mimeType === 'image/png' ? 'png' : 'jpg'}`);
          writeFileSync(file, Buffer.from(item.data, 'base64'));
          console.log(`    [${item.mimeType} image saved to ${file}]`);
        }
      }
      if (result.isError && !s.expectError) {
        failures += 1;
        console.log('  ✗ the tool reported an error');
      } else if (result.isError) {
        console.log('  (an error result, as expected)');
      } else if (s.expectError) {
        failures += 1;
        console.log('  ✗ expected an error result');
      } else if (s.after) {
        s.after(result, ctx);
      }
      console.log();
    }
  } finally {
    await session.close();
  }
  console.log(failures === 0 ? 'Demo finished.' : `Demo finished with ${failures} unexpected result(s).`);
  process.exitCode = failures === 0 ? 0 : 1;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
