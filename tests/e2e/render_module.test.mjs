// The drawing code is a module the server loads after it starts. Without it
// the server still answers everything that does not draw, says on standard
// error why nothing can be drawn, and drawing tools fail with an error result
// that says it too.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { callOk, connect, makeTempDir, serverBinary, textOf } from './client.mjs';

describe('a server without its drawing module', () => {
  let temp;
  let session;
  let shop;
  let screenId;
  before(async () => {
    temp = makeTempDir();
    const lonely = join(temp.path, 'bin', 'panelora-mcp');
    mkdirSync(join(temp.path, 'bin'));
    copyFileSync(serverBinary, lonely);
    assert.ok(!existsSync(join(temp.path, 'bin', 'panelora-render.so')));
    shop = join(temp.path, 'Shop.panelora');
    mkdirSync(join(shop, 'Images'), { recursive: true });
    const group = {
      id: randomUUID().toUpperCase(), platform: 'android', kind: 'featureGraphic', name: '',
      canvasWidth: 1024, canvasHeight: 500,
      screens: [{ id: (screenId = randomUUID().toUpperCase()), topText: { text: 'Summer sale' } }],
    };
    writeFileSync(join(shop, 'project.json'),
      JSON.stringify({ version: 2, exportFormat: 'png', jpegQuality: 0.9, groups: [group] }));
    session = await connect({ cwd: temp.path, command: lonely });
  });
  after(async () => {
    await session?.close();
    temp?.cleanup();
  });

  test('answers what does not draw, and fails drawing with a reason', async () => {
    const { tools } = await session.client.listTools();
    assert.equal(tools.length, 18);
    await callOk(session.client, 'describe_project', { project: shop });

    // The reason comes in the result too: hosts bury standard error in logs.
    const why = /^Nothing can be drawn: panelora-mcp's drawing module did not load \(.*panelora-render\.so.*\)\.$/;
    const preview = await session.client.callTool({ name: 'render_preview', arguments: { project: shop, screen: screenId } });
    assert.equal(preview.isError, true);
    assert.match(textOf(preview), why);
    const exported = await session.client.callTool({
      name: 'export', arguments: { project: shop, folder: join(temp.path, 'out') },
    });
    assert.equal(exported.isError, true, textOf(exported));
    assert.match(textOf(exported), why);

    assert.match(session.stderrText(),
      /^panelora-mcp: the drawing module did not load, so nothing can be drawn, decoded or exported: .*panelora-render\.so/m);
    assert.equal(session.stderrText().match(/drawing module did not load/g).length, 1, 'said once');
    await session.client.ping();
  });
});
