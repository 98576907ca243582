// The server as an MCP host sees it: handshake, tool listing (checked by the
// SDK's own schemas), tool calls and tool errors, and a clean protocol channel.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { join } from 'node:path';

import { McpError } from '@modelcontextprotocol/sdk/types.js';

import { catalogueOrder, connect, makeTempDir, rawSession, textOf } from './client.mjs';

const instructions = [
  'Panelora designs App Store, Mac App Store and Google Play screenshots: a background, a top and a bottom caption, and an app screenshot with rounded corners and a shadow, rendered at the exact store sizes.',
  '',
  'Typical workflow:',
  '1. create_project (or describe_project for an existing one). A project holds groups; each group has one canvas size (e.g. iOS Screenshots 1320\u00D72868, Android Feature Graphic 1024\u00D7500) and a list of screens.',
  "2. list_devices, then capture_device for each app screen you want (the user's app must already be on that screen; you can't tap in the simulator through these tools). Or use image files the user gives you.",
  '3. add_screen for each screenshot with a short benefit headline (top_text, 2\u20136 words) and an optional bottom_text. Style the first screen, then new screens in the group copy its look.',
  '4. render_preview to look at the result and fix text that wraps badly, low contrast, and so on.',
  '5. update_screen with "group" set to restyle every screen in a group at once.',
  '6. copy_group to make the same set in another language, size or platform in one call (other captions and screenshots per screen), then check_project to see what a store would refuse or what looks wrong, with what fixes it.',
  '7. export to a folder; open_in_app lets the user fine-tune it in Panelora.',
  '',
  'Sizes: caption sizes, blur and shadow offsets are percentages of the canvas\'s shorter side; offsets of the text and screenshot are percentages of the canvas height. Colors are hex strings like "#1E3A8A" or "#00000080" (with alpha). Ids can be shortened to their first 8 characters.',
  'Editing a finished set: update_screen with "position" moves a screen and with "style_from" gives it another screen\'s look; replace changes a text or a color everywhere; update_project sets the export format and JPEG quality.',
  'undo takes back the last change made through these tools ("steps" for several), images included.',
  'If the project is open in Panelora, the app reloads it after each change unless it has unsaved edits.',
].join('\n');

describe('through the SDK client', () => {
  let session;
  let temp;
  before(async () => {
    temp = makeTempDir();
    session = await connect({ cwd: temp.path });
  });
  after(async () => {
    await session?.close();
    temp?.cleanup();
  });

  test('the handshake names the server, its capabilities and instructions', () => {
    const { client } = session;
    assert.deepEqual(client.getServerVersion(), { name: 'panelora', version: '1.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
    assert.equal(client.getInstructions(), instructions);
    assert.equal(Buffer.byteLength(client.getInstructions()), Buffer.byteLength(instructions));
  });

  test('ping answers', async () => {
    assert.deepEqual(await session.client.ping(), {});
  });

  test('tools/list passes the SDK schema and keeps catalogue order', async () => {
    const { tools, nextCursor } = await session.client.listTools();
    assert.equal(nextCursor, undefined);
    assert.deepEqual(tools.map((tool) => tool.name), catalogueOrder);
    for (const tool of tools) {
      assert.equal(tool.inputSchema.type, 'object', tool.name);
      assert.ok(tool.description.length > 0, tool.name);
      const project = tool.inputSchema.properties?.project;
      if (project) {
        assert.deepEqual(project, {
          type: 'string',
          description: 'Path to the .panelora project (the extension may be left out).',
        });
      }
    }
  });

  test('a tool call returns its text', async () => {
    const result = await session.client.callTool({ name: 'list_presets', arguments: { platform: 'ios' } });
    assert.equal(result.isError, false);
    assert.match(textOf(result), /1320 \u00D7 2868/);
    assert.doesNotMatch(textOf(result), /Google Play/);
  });

  test('a failing tool gives an error result, not a protocol error', async () => {
    const result = await session.client.callTool({
      name: 'describe_project',
      arguments: { project: 'missing' },
    });
    assert.equal(result.isError, true);
    assert.deepEqual(result.content, [{
      type: 'text',
      text: `No Panelora project at ${join(temp.path, 'missing.panelora')}. Create one with create_project.`,
    }]);
  });

  test('an unknown tool is a protocol error -32602', async () => {
    await assert.rejects(
      session.client.callTool({ name: 'paint_everything', arguments: {} }),
      (error) => error instanceof McpError && error.code === -32602 && /Unknown tool: paint_everything/.test(error.message),
    );
  });
});

describe('the protocol channel', () => {
  test('carries nothing but protocol lines', async () => {
    const requests = [
      { jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 't', version: '1' } } },
      { jsonrpc: '2.0', method: 'notifications/initialized' },
      { jsonrpc: '2.0', id: 2, method: 'tools/list' },
      { jsonrpc: '2.0', id: 3, method: 'tools/call', params: { name: 'list_presets', arguments: {} } },
      { jsonrpc: '2.0', id: 4, method: 'tools/call', params: { name: 'describe_project', arguments: { project: '/nonexistent/x' } } },
      { jsonrpc: '2.0', id: 5, method: 'tools/call', params: { name: 'list_devices', arguments: {} } },
      { jsonrpc: '2.0', id: 6, method: 'tools/call', params: { name: 'nope' } },
      { jsonrpc: '2.0', id: 7, method: 'ping' },
    ];
    const input = requests.map((r) => JSON.stringify(r)).join('\n') + '\n';
    const { code, stdout, lines } = await rawSession(input);
    assert.equal(code, 0);
    assert.ok(stdout.length > 0 && stdout[stdout.length - 1] === 0x0a, 'output ends with a line feed');
    assert.equal(lines.length, 7, 'one reply per request, none for the notification');
    lines.forEach((line, i) => {
      const message = JSON.parse(line);
      assert.equal(message.jsonrpc, '2.0');
      assert.equal(message.id, i + 1, 'replies keep request order');
      assert.ok(('result' in message) !== ('error' in message), line);
    });
  });
});
