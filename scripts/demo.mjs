// A demo MCP session against the built server: the steps an assistant would
// take, printed as they happen. Run with `make demo` (or `node scripts/demo.mjs`
// after a build; PANELORA_BIN picks another binary).
//
// The session is a list of steps. Add one with a single line:
//   step('What it shows', 'tool_name', { argument: 'value' });
// Arguments may be a function of the context, (ctx) => ({ ... }), to use the
// project path or what earlier steps found (ctx.groupId, ctx.screenId, ...).
// A step whose tool is not in the server's catalogue is skipped.
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { connect, repoRoot, serverBinary, textOf } from '../tests/e2e/client.mjs';

const outDir = join(repoRoot, 'out', 'demo');
const ctx = {
  outDir,
  project: join(outDir, 'Demo.panelora'),
  exportDir: join(outDir, 'export'),
  samples: join(repoRoot, 'scripts', 'demo-samples'),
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
