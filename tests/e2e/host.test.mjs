// What a host reads before and around a call: the protocol revision, each
// tool's title, annotations and output schema, the order of its input
// properties, and what a person who starts the program in a terminal sees.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, readFileSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  callOk, catalogueOrder, compileSchema, connect, makeTempDir, rawSession, serverBinary, textOf,
} from './client.mjs';

// name: [title, readOnlyHint, destructiveHint, idempotentHint, openWorldHint]
const declared = {
  list_presets: ['List store image sizes', true, false, true, false],
  create_project: ['Create project', false, true, false, false],
  describe_project: ['Describe project', true, false, true, false],
  update_project: ['Update project settings', false, true, true, false],
  add_group: ['Add group', false, false, false, false],
  update_group: ['Update group', false, true, true, false],
  copy_group: ['Copy group', false, false, false, false],
  add_screen: ['Add screen', false, false, false, false],
  update_screen: ['Update screens', false, true, true, false],
  remove: ['Remove screen or group', false, true, true, false],
  replace: ['Replace text or color', false, true, false, false],
  undo: ['Undo', false, true, false, false],
  render_preview: ['Render preview', true, false, true, false],
  check_project: ['Check project', true, false, true, false],
  export: ['Export images', false, true, true, false],
  list_devices: ['List running devices', true, false, true, true],
  capture_device: ['Capture device screen', false, true, false, true],
  open_in_app: ['Open in Panelora', false, false, false, true],
};

const screenFields = [
  'screenshot_path', 'top_text', 'bottom_text', 'top_text_style', 'bottom_text_style', 'background',
  'screenshot_scale', 'screenshot_offset', 'corner_radius', 'shadow',
];

// Input properties in the order each tool documents them.
const propertyOrder = {
  list_presets: ['platform'],
  create_project: ['project', 'groups', 'overwrite'],
  describe_project: ['project', 'detail'],
  update_project: ['project', 'export_format', 'jpeg_quality'],
  add_group: ['project', 'platform', 'kind', 'preset', 'width', 'height', 'name'],
  update_group: ['project', 'group', 'name', 'preset', 'width', 'height', 'orientation'],
  copy_group: [
    'project', 'group', 'name', 'platform', 'kind', 'preset', 'width', 'height', 'orientation', 'screens',
  ],
  add_screen: ['project', 'group', 'position', 'style_from', ...screenFields],
  update_screen: ['project', 'screen', 'group', 'position', 'style_from', ...screenFields],
  remove: ['project', 'screen', 'group'],
  replace: ['project', 'find', 'replace_with', 'what', 'group'],
  undo: ['project', 'steps'],
  render_preview: ['project', 'screen', 'group', 'max_size'],
  check_project: ['project', 'group'],
  export: ['project', 'folder', 'groups', 'format', 'quality'],
  list_devices: [],
  capture_device: ['device', 'save_to', 'clean_status_bar'],
  open_in_app: ['project'],
};

const request = (id, method, params) => JSON.stringify({ jsonrpc: '2.0', id, method, params });

describe('protocol revision 2025-11-25', () => {
  test('the SDK client, which asks for 2025-11-25, gets it', async () => {
    const session = await connect();
    try {
      assert.equal(session.protocolVersion(), '2025-11-25');
    } finally {
      await session.close();
    }
  });

  test('arguments that fail the tool are tool errors the model reads, not protocol errors', async () => {
    const temp = makeTempDir();
    const fresh = join(temp.path, 'New');  // no package there: the arguments are read first
    const cases = [
      ['describe_project', {}, 'Missing "project".'],
      ['create_project', { project: fresh, groups: 'ios' }, '"groups" must be a list of objects.'],
      ['create_project', { project: fresh, groups: [{ platform: 'ios' }] }, 'Missing "kind".'],
      ['list_presets', { platform: 'windows' }, 'Unknown platform "windows": use ios, android or macos.'],
    ];
    const input = cases.map(([name, args], i) => request(i + 1, 'tools/call', { name, arguments: args })).join('\n');
    try {
      const { lines } = await rawSession(`${input}\n`);
      const replies = lines.map((line) => JSON.parse(line));
      assert.deepEqual(replies.map((r) => [r.id, r.result?.isError, r.result?.content?.[0]?.text]),
        cases.map(([, , message], i) => [i + 1, true, message]));
      for (const reply of replies) assert.equal(reply.result.structuredContent, undefined, 'no structured error');
    } finally {
      temp.cleanup();
    }
  });
});

describe('tools/list for a host', () => {
  let session;
  let tools;
  before(async () => {
    session = await connect();
    ({ tools } = await session.client.listTools());
  });
  after(async () => {
    await session?.close();
  });

  test('every tool has a title and all four hints, chosen tool by tool', () => {
    assert.deepEqual(tools.map((tool) => tool.name), catalogueOrder);
    for (const tool of tools) {
      const [title, readOnlyHint, destructiveHint, idempotentHint, openWorldHint] = declared[tool.name];
      assert.equal(tool.title, title, tool.name);
      assert.deepEqual(tool.annotations,
        { title, readOnlyHint, destructiveHint, idempotentHint, openWorldHint }, tool.name);
    }
    assert.equal(new Set(tools.map((tool) => tool.title)).size, tools.length, 'titles are distinct');
  });

  test('tool names keep to the characters and length 2025-11-25 recommends', () => {
    for (const tool of tools) assert.match(tool.name, /^[A-Za-z0-9_.-]{1,128}$/);
  });

  test('exactly the listing tools, check_project and export declare an output schema, valid as JSON Schema 2020-12', () => {
    const withOutput = tools.filter((tool) => tool.outputSchema).map((tool) => tool.name);
    assert.deepEqual(withOutput, ['list_presets', 'describe_project', 'check_project', 'export', 'list_devices']);
    for (const tool of tools) {
      compileSchema(tool.inputSchema);
      if (!tool.outputSchema) continue;
      assert.equal(tool.outputSchema.type, 'object', tool.name);
      assert.equal(tool.outputSchema.$schema, undefined, `${tool.name}: the default dialect`);
      compileSchema(tool.outputSchema);
    }
  });
});

describe('input schemas in documented order', () => {
  test('on the wire, every tool lists its properties as documented, "project" first', async () => {
    const { lines } = await rawSession(`${request(1, 'tools/list')}\n`);
    const listed = JSON.parse(lines[0]).result.tools;
    assert.deepEqual(listed.map((tool) => tool.name), catalogueOrder);
    for (const tool of listed) {
      assert.deepEqual(Object.keys(tool.inputSchema.properties), propertyOrder[tool.name], tool.name);
      assert.deepEqual(Object.keys(tool.inputSchema), tool.inputSchema.required
        ? ['type', 'properties', 'required'] : ['type', 'properties'], tool.name);
    }

    const byName = new Map(listed.map((tool) => [tool.name, tool]));
    const nested = [
      ['create_project', (p) => p.groups.items.properties, ['platform', 'kind', 'preset', 'name']],
      ['add_screen', (p) => p.top_text_style.properties,
        ['size', 'weight', 'design', 'color', 'offset', 'shadow', 'shadow_color', 'shadow_blur', 'shadow_offset']],
      ['update_screen', (p) => p.background.properties,
        ['kind', 'color', 'gradient_start', 'gradient_end', 'gradient_angle', 'image_path']],
      ['export', (p) => p.format, ['type', 'description', 'enum']],
    ];
    for (const [name, pick, keys] of nested) {
      assert.deepEqual(Object.keys(pick(byName.get(name).inputSchema.properties)), keys, name);
    }
  });

  test('the members of the tool entries and of every other reply stay in sorted order', async () => {
    const { lines } = await rawSession(`${request(1, 'tools/list')}\n${request(2, 'tools/call', { name: 'list_presets' })}\n`);
    const [list, call] = lines.map((line) => JSON.parse(line));
    assert.deepEqual(Object.keys(list), ['id', 'jsonrpc', 'result']);
    const describeTool = list.result.tools[2];
    assert.deepEqual(Object.keys(describeTool),
      ['annotations', 'description', 'inputSchema', 'name', 'outputSchema', 'title']);
    assert.deepEqual(Object.keys(describeTool.annotations),
      ['destructiveHint', 'idempotentHint', 'openWorldHint', 'readOnlyHint', 'title']);
    assert.deepEqual(Object.keys(call.result), ['content', 'isError', 'structuredContent']);
    assert.deepEqual(Object.keys(call.result.structuredContent.presets[0]),
      Object.keys(call.result.structuredContent.presets[0]).sort());
  });
});

// `script` gives the program a terminal as standard input; its standard error
// goes to a file. Ctrl-D on that terminal ends the input.
function runUnderTerminal(errorFile) {
  const command = `exec '${serverBinary}' 2>'${errorFile}'`;
  const args = process.platform === 'darwin'
    ? ['-q', '/dev/null', 'sh', '-c', command]
    : ['-qec', command, '/dev/null'];
  return new Promise((resolve, reject) => {
    const child = spawn('script', args, { stdio: ['pipe', 'pipe', 'pipe'] });
    let output = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('no exit under script')); }, 20000);
    child.stdout.on('data', (chunk) => { output += chunk; });
    child.on('error', (error) => { clearTimeout(timer); reject(error); });
    child.on('close', (code) => { clearTimeout(timer); resolve({ code, output }); });
    child.stdin.end('\u0004');
  });
}

const haveScript = spawnSync('script', ['--version'], { stdio: 'ignore' }).error === undefined;

describe('started by hand', () => {
  test('with a pipe for standard input, standard error stays empty', async () => {
    const run = await rawSession(`${request(1, 'ping')}\n`);
    assert.equal(run.code, 0);
    assert.equal(run.lines.length, 1);
    assert.equal(run.stderr, '');
  });

  test('in a terminal, one line on standard error says what waits and how to register it',
    { skip: haveScript ? false : 'no script program' }, async () => {
      const temp = makeTempDir();
      try {
        const errorFile = join(temp.path, 'stderr.txt');
        const run = await runUnderTerminal(errorFile);
        assert.equal(run.code, 0);
        assert.doesNotMatch(run.output, /jsonrpc|panelora-mcp/, 'nothing on standard output');
        assert.equal(readFileSync(errorFile, 'utf8'),
          'panelora-mcp 1.0, an MCP server for designing app-store screenshots, is waiting for an MCP client '
          + 'on standard input. Register it with your MCP host as a stdio server with the command '
          + `${realpathSync(serverBinary)} (Ctrl-D quits).\n`);
      } finally {
        temp.cleanup();
      }
    });
});

// Desktop hosts often start servers in "/": a relative path there is refused,
// and "~" and absolute paths work.
describe('started in the root folder, as desktop hosts start it', () => {
  let temp;
  let session;
  before(async () => {
    temp = makeTempDir();
    session = await connect({ cwd: '/', env: { HOME: temp.path } });
  });
  after(async () => {
    await session?.close();
    temp?.cleanup();
  });

  test('a relative path is refused with what to give instead, and nothing is made', async () => {
    const refusal = (path) => `The path "${path}" is relative, and the server was started in the root folder "/" `
      + '(as desktop MCP hosts start it), so it cannot tell which folder is meant. Give an absolute path, '
      + 'or one that starts with ~ (the home folder).';
    // A name of its own, so that no earlier run's /Demo.panelora can hide one made now.
    const name = `Demo-${randomUUID()}`;
    const created = await session.client.callTool({ name: 'create_project', arguments: { project: name } });
    assert.equal(created.isError, true);
    assert.equal(textOf(created), refusal(name));
    assert.ok(!existsSync(`/${name}.panelora`));

    await callOk(session.client, 'create_project', { project: '~/Demo' });
    assert.ok(existsSync(join(temp.path, 'Demo.panelora', 'project.json')));
    const described = await session.client.callTool({ name: 'describe_project', arguments: { project: 'Demo' } });
    assert.equal(described.isError, true);
    assert.equal(textOf(described), refusal('Demo'));
    await callOk(session.client, 'describe_project', { project: join(temp.path, 'Demo.panelora') });
  });
});
