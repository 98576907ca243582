// render_preview and export through the SDK client: the preview's text and
// JPEG, a group's overview with its pixels, the exported files with their names and folders (as text and as a
// structured result), progress notifications, and the error results.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import jpeg from 'jpeg-js';

import { callOk, connect, listedTools, makeTempDir, rawSession, structuredOf, textOf } from './client.mjs';

// Width and height from a JPEG's start-of-frame segment.
function jpegSize(bytes) {
  assert.equal(bytes.readUInt16BE(0), 0xffd8, 'not a JPEG');
  let at = 2;
  while (at < bytes.length) {
    const marker = bytes.readUInt16BE(at);
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xffc0 && marker <= 0xffc2) {
      return { width: bytes.readUInt16BE(at + 7), height: bytes.readUInt16BE(at + 5) };
    }
    at += 2 + length;
  }
  throw new Error('no frame header');
}

// Width, height, bit depth and colour type from a PNG's IHDR chunk.
function pngHeader(bytes) {
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), depth: bytes[24], colorType: bytes[25] };
}

const screen = (text) => ({ id: randomUUID().toUpperCase(), topText: { text } });

// Writes a package the way the design app would: project.json only, every
// style at its default.
function writePackage(path, groups) {
  mkdirSync(join(path, 'Images'), { recursive: true });
  writeFileSync(join(path, 'project.json'), JSON.stringify({ version: 2, exportFormat: 'png', jpegQuality: 0.9, groups }));
}

describe('render_preview and export', () => {
  let session;
  let temp;
  let client;
  let tools;
  let shop;
  let groups;
  before(async () => {
    temp = makeTempDir();
    session = await connect({ cwd: temp.path });
    client = session.client;
    tools = await listedTools(client);
    shop = join(temp.path, 'Shop.panelora');
    groups = [
      {
        id: randomUUID().toUpperCase(), platform: 'ios', kind: 'screenshots', name: '',
        canvasWidth: 1290, canvasHeight: 2796,
        screens: ['Plan your week', 'Share lists', 'مرحبا بكم', '一週間の予定', 'Done ✅'].map(screen),
      },
      {
        id: randomUUID().toUpperCase(), platform: 'android', kind: 'featureGraphic', name: 'Promo: Summer/Sale',
        canvasWidth: 1024, canvasHeight: 500,
        screens: [screen('Summer sale')],
      },
    ];
    writePackage(shop, groups);
  });
  after(async () => {
    await session?.close();
    temp?.cleanup();
  });

  test('render_preview names the screen and returns a scaled-down JPEG', async () => {
    const id = groups[0].screens[1].id;
    const result = await callOk(client, 'render_preview', { project: 'Shop', screen: id.slice(0, 8) });
    assert.equal(result.content.length, 2);
    assert.deepEqual(result.content[0], {
      type: 'text', text: 'iOS Screenshots, screen 2 of 5, 1290\u00D72796 (preview scaled down)',
    });
    const image = result.content[1];
    assert.equal(image.type, 'image');
    assert.equal(image.mimeType, 'image/jpeg');
    assert.deepEqual(jpegSize(Buffer.from(image.data, 'base64')), { width: 415, height: 900 });

    const small = await callOk(client, 'render_preview', { project: shop, screen: groups[1].screens[0].id, max_size: '640.5' });
    assert.equal(textOf(small), 'Android Promo: Summer/Sale, screen 1 of 1, 1024\u00D7500 (preview scaled down)');
    assert.deepEqual(jpegSize(Buffer.from(small.content[1].data, 'base64')), { width: 641, height: 313 });
  });

  test('render_preview errors are tool results', async () => {
    const unknown = await client.callTool({ name: 'render_preview', arguments: { project: 'Shop', screen: 'FFFFFFFF' } });
    assert.equal(unknown.isError, true);
    assert.equal(textOf(unknown), 'No single screen matches "FFFFFFFF". Use describe_project for the screen ids.');
    const noScreen = await client.callTool({ name: 'render_preview', arguments: { project: 'Shop' } });
    assert.equal(noScreen.isError, true);
    assert.equal(textOf(noScreen), 'Missing "screen".');
  });

  test('render_preview of a group shows its screens side by side, in order', async () => {
    const colours = [[220, 40, 40], [40, 170, 60], [40, 80, 220]];
    const blank = { text: '' };
    const trio = {
      id: randomUUID().toUpperCase(), platform: 'ios', kind: 'screenshots', name: 'Trio',
      canvasWidth: 1290, canvasHeight: 2796,
      screens: colours.map(([red, green, blue]) => ({
        id: randomUUID().toUpperCase(), topText: blank, bottomText: blank,
        background: { kind: 'solid', color: { red: red / 255, green: green / 255, blue: blue / 255, alpha: 1 } },
      })),
    };
    writePackage(join(temp.path, 'Trio.panelora'), [trio]);

    const result = await callOk(client, 'render_preview', { project: 'Trio', group: trio.id.slice(0, 6) });
    assert.equal(result.content.length, 2);
    assert.deepEqual(result.content[0], {
      type: 'text',
      text: ['iOS Trio, 3 screens, 1290\u00D72796 each (overview scaled down)',
        ...trio.screens.map((s, i) => `${i + 1}: ${s.id}`)].join('\n'),
    });
    assert.equal(result.content[1].mimeType, 'image/jpeg');
    const image = jpeg.decode(Buffer.from(result.content[1].data, 'base64'), { useTArray: true });
    assert.deepEqual([image.width, image.height], [1600, 1147]);
    const pixel = (x, y) => Array.from(image.data.subarray((y * image.width + x) * 4, (y * image.width + x) * 4 + 3));
    const near = (actual, expected, what) =>
      assert.ok(actual.every((c, i) => Math.abs(c - expected[i]) <= 12), `${what}: ${actual} is not ${expected}`);
    // Each third of the image shows one screen's background, top and bottom.
    for (const [k, colour] of colours.entries()) {
      const x = Math.round(((k + 0.5) * image.width) / 3);
      near(pixel(x, Math.round(image.height * 0.05)), colour, `top of third ${k + 1}`);
      near(pixel(x, Math.round(image.height * 0.95)), colour, `bottom of third ${k + 1}`);
    }

    const both = await client.callTool({ name: 'render_preview', arguments: { project: 'Trio', group: trio.id, screen: trio.screens[0].id } });
    assert.equal(both.isError, true);
    assert.equal(textOf(both), 'Give "screen" or "group", not both.');
  });

  test('export writes every group into its subfolder and reports progress', async () => {
    const progress = [];
    const folder = join(temp.path, 'out');
    const result = await client.callTool(
      { name: 'export', arguments: { project: 'Shop', folder: 'out' } },
      undefined,
      { onprogress: (p) => progress.push([p.progress, p.total]) });
    assert.equal(result.isError ?? false, false, textOf(result));
    const ios = 'iOS - Screenshots';
    const android = 'Android - Promo- Summer-Sale';
    const files = [1, 2, 3, 4, 5].map((n) => `${ios}/Shop_iOS_Screenshots_1290x2796_0${n}.png`)
      .concat([`${android}/Shop_Android_Promo--Summer-Sale_1024x500_01.png`]);
    // The screens have no screenshots: the export says so, and check_project names each one.
    const note = 'check_project finds 0 problems the stores would refuse, 6 warnings in the exported groups; '
      + 'it lists them with what would fix them.';
    assert.equal(textOf(result), `Exported 6 images to ${folder}:\n` + files.map((f) => `  ${f}`).join('\n') + `\n${note}`);
    assert.deepEqual(structuredOf(tools.get('export'), result), { folder, files });
    const check = structuredOf(tools.get('check_project'), await callOk(client, 'check_project', { project: 'Shop' }));
    assert.deepEqual([check.refusals, check.warnings], [0, 6]);
    assert.deepEqual(check.findings.map((f) => [f.code, f.screen]),
      groups.flatMap((g) => g.screens.map((s) => ['placeholder', s.id])));
    // The SDK hands notifications on a tick later than responses and forgets
    // a call's progress handler with its response, so those read together
    // with the result (the files are written moments apart; on a busy
    // machine all six can come in one read with it) never reach onprogress;
    // the next test sees every one of them on the wire.
    const expected = [[1, 6], [2, 6], [3, 6], [4, 6], [5, 6], [6, 6]];
    assert.deepEqual(progress, expected.slice(0, progress.length));
    assert.deepEqual(readdirSync(join(folder, ios)).sort(), files.slice(0, 5).map((f) => f.split('/')[1]));
    assert.deepEqual(pngHeader(readFileSync(join(folder, files[2]))), { width: 1290, height: 2796, depth: 8, colorType: 2 });
    assert.deepEqual(pngHeader(readFileSync(join(folder, files[5]))), { width: 1024, height: 500, depth: 8, colorType: 2 });
  });

  test('every progress notification goes out before the result', async () => {
    const call = (id, method, params) => JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n';
    const input = call(1, 'initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } })
      + JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }) + '\n'
      + call(2, 'tools/call', {
        name: 'export', arguments: { project: shop, folder: join(temp.path, 'raw'), groups: [groups[0].id] },
        _meta: { progressToken: 'p' },
      });
    const { lines } = await rawSession(input, { timeoutMs: 60000 });
    const messages = lines.map((line) => JSON.parse(line));
    assert.deepEqual(messages.slice(1, 6).map((m) => [m.method, m.params.progressToken, m.params.progress, m.params.total]),
      [1, 2, 3, 4, 5].map((n) => ['notifications/progress', 'p', n, 5]));
    assert.equal(messages[6].id, 2);
    assert.match(messages[6].result.content[0].text, /^Exported 5 images to /);
  });

  test('export of one chosen group as JPEG goes straight into the folder', async () => {
    const folder = join(temp.path, 'promo');
    const result = await callOk(client, 'export', { project: 'Shop', folder, groups: groups[1].id.slice(0, 6), format: 'JPEG' });
    assert.equal(textOf(result), `Exported 1 image to ${folder}:\n  Shop_Android_Promo--Summer-Sale_1024x500_01.jpg\n`
      + 'check_project finds 0 problems the stores would refuse, 1 warning in the exported groups; '
      + 'it lists them with what would fix them.\n'
      + 'JPEG quality 0.9 (the project\'s jpeg_quality).');
    assert.deepEqual(structuredOf(tools.get('export'), result),
      { folder, files: ['Shop_Android_Promo--Summer-Sale_1024x500_01.jpg'] });
    assert.deepEqual(jpegSize(readFileSync(join(folder, 'Shop_Android_Promo--Summer-Sale_1024x500_01.jpg'))),
      { width: 1024, height: 500 });
  });

  test('export again after removing a screen removes its old file, and only that', async () => {
    const trio = {
      id: randomUUID().toUpperCase(), platform: 'ios', kind: 'screenshots', name: '',
      canvasWidth: 320, canvasHeight: 640, screens: ['One', 'Two', 'Three'].map(screen),
    };
    writePackage(join(temp.path, 'Trim.panelora'), [trio]);
    const folder = join(temp.path, 'trimmed');
    const name = (n) => `Trim_iOS_Screenshots_320x640_0${n}.png`;
    await callOk(client, 'export', { project: 'Trim', folder });
    const own = ['notes.txt', 'Trim_iOS_Screenshots_320x640_final.png'];
    for (const file of own) writeFileSync(join(folder, file), 'mine');

    await callOk(client, 'remove', { project: 'Trim', screen: trio.screens[1].id });
    const result = await callOk(client, 'export', { project: 'Trim', folder });
    assert.equal(textOf(result), [
      `Exported 2 images to ${folder}:`, `  ${name(1)}`, `  ${name(2)}`,
      'Removed 1 earlier file of this group that this export did not write:', `  ${name(3)}`,
      'check_project finds 0 problems the stores would refuse, 3 warnings in the exported groups; '
        + 'it lists them with what would fix them.',
    ].join('\n'));
    assert.deepEqual(structuredOf(tools.get('export'), result), { folder, files: [name(1), name(2)], removed: [name(3)] });
    assert.deepEqual(readdirSync(folder).sort(), [name(1), name(2), ...own].sort());
    for (const file of own) assert.equal(readFileSync(join(folder, file), 'utf8'), 'mine');
  });

  test('export refuses two groups that would write the same files, writing nothing', async () => {
    const twin = () => ({
      id: randomUUID().toUpperCase(), platform: 'ios', kind: 'screenshots', name: 'Dark',
      canvasWidth: 320, canvasHeight: 640, screens: [screen('Twin')],
    });
    const twins = [twin(), twin()];
    writePackage(join(temp.path, 'Twins.panelora'), twins);
    const folder = join(temp.path, 'twins');
    const result = await client.callTool({ name: 'export', arguments: { project: 'Twins', folder } });
    assert.equal(result.isError, true);
    assert.equal(textOf(result), `The groups "Dark" (${twins[0].id}) and "Dark" (${twins[1].id}) would be exported `
      + 'to the same files; rename one of them with update_group.');
    assert.throws(() => readdirSync(folder), /ENOENT/);
  });

  test('export errors are tool results and write nothing', async () => {
    const folder = join(temp.path, 'never');
    for (const [args, message] of [
      [{ format: 'gif' }, 'format must be png or jpeg.'],
      [{ groups: [] }, 'There is nothing to export: the groups have no screens.'],
    ]) {
      const result = await client.callTool({ name: 'export', arguments: { project: 'Shop', folder, ...args } });
      assert.equal(result.isError, true);
      assert.equal(textOf(result), message);
      assert.equal(result.structuredContent, undefined);
    }
    assert.throws(() => readdirSync(folder), /ENOENT/);
  });
});
