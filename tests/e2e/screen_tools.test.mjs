// The screen tools through the SDK client: add_screen, update_screen and
// remove on a real package, with screenshot files made here, and the error
// results that must leave the package untouched.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { callOk, connect, makeTempDir, pngImage, textOf } from './client.mjs';

const idText = '[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}';

// A width × height RGBA PNG filled with one colour [r, g, b, a].
function solidPng(width, height, rgba) {
  return pngImage(width, height, () => rgba, { alpha: true });
}

describe('screen tools', () => {
  let session;
  let temp;
  let client;
  let shop;
  let phones;  // id of the iOS screenshots group
  let tablets;  // id of the Android screenshots group
  const images = () => readdirSync(join(shop, 'Images')).sort();
  const projectJson = () => readFileSync(join(shop, 'project.json'));
  const describeShop = async () =>
    JSON.parse(textOf(await callOk(client, 'describe_project', { project: 'Shop', detail: true })));

  before(async () => {
    temp = makeTempDir();
    writeFileSync(join(temp.path, 'home.png'), solidPng(60, 130, [30, 120, 220, 255]));
    writeFileSync(join(temp.path, 'list.png'), solidPng(60, 130, [220, 60, 30, 255]));
    writeFileSync(join(temp.path, 'notes.png'), 'meeting notes, not a picture');
    session = await connect({ cwd: temp.path });
    client = session.client;
    shop = join(temp.path, 'Shop.panelora');
    await callOk(client, 'create_project', { project: 'Shop' });
    const groups = (await describeShop()).groups;
    phones = groups.find((g) => g.platform === 'ios' && g.kind === 'screenshots').group;
    tablets = groups.find((g) => g.platform === 'android' && g.kind === 'screenshots').group;
  });
  after(async () => {
    await session?.close();
    temp?.cleanup();
  });

  test('tools/list offers the screen tools after the project tools', async () => {
    const { tools } = await client.listTools();
    const names = tools.map((t) => t.name);
    assert.deepEqual(names.slice(7, 11), ['add_screen', 'update_screen', 'remove', 'replace']);
    const [add, update, remove] = tools.slice(7, 10);
    assert.deepEqual(add.inputSchema.required, ['project', 'group']);
    assert.deepEqual(update.inputSchema.required, ['project']);
    assert.deepEqual(remove.inputSchema.required, ['project']);
    assert.deepEqual(Object.keys(add.inputSchema.properties).sort(), [
      'background', 'bottom_text', 'bottom_text_style', 'corner_radius', 'group', 'position', 'project',
      'screenshot_offset', 'screenshot_path', 'screenshot_scale', 'shadow', 'style_from', 'top_text',
      'top_text_style',
    ]);
    assert.deepEqual(add.inputSchema.properties.top_text_style.properties.weight.enum,
      ['regular', 'medium', 'semibold', 'bold', 'heavy', 'black']);
    assert.deepEqual(update.inputSchema.properties.background.properties.kind.enum, ['solid', 'gradient', 'image']);
  });

  test('add_screen takes a relative screenshot path, a caption and a style in one call', async () => {
    const text = textOf(await callOk(client, 'add_screen', {
      project: 'Shop', group: phones.slice(0, 8), screenshot_path: 'home.png', top_text: 'Plan trips\\nwith friends',
      top_text_style: { weight: 'Heavy', color: '#FFEE00' },
      background: { kind: 'solid', color: '#102030' },
    }));
    const match = new RegExp(`^Added screen 1 of 1 to Screenshots, screen: (${idText})$`).exec(text);
    assert.ok(match, text);
    const [stored] = images();
    assert.match(stored, new RegExp(`^${idText}\\.png$`));
    assert.deepEqual(readFileSync(join(shop, 'Images', stored)), readFileSync(join(temp.path, 'home.png')));

    const screen = (await describeShop()).groups.find((g) => g.group === phones).screens[0];
    assert.equal(screen.screen, match[1]);
    assert.equal(screen.top_text, 'Plan trips\nwith friends');
    assert.equal(screen.has_screenshot, true);
    assert.equal(screen.top_text_style.weight, 'heavy');
    assert.deepEqual(screen.background, { kind: 'solid', color: '#102030' });

    // The screenshot decodes in the same process when the screen is drawn.
    const preview = await callOk(client, 'render_preview', { project: 'Shop', screen: match[1], max_size: 300 });
    assert.ok(preview.content.some((item) => item.type === 'image' && item.mimeType === 'image/jpeg'));
  });

  test('later screens copy the look of the last one, at the asked position', async () => {
    const second = textOf(await callOk(client, 'add_screen', { project: 'Shop', group: phones }));
    assert.match(second, new RegExp(`^Added screen 2 of 2 to Screenshots, screen: ${idText}$`));
    const first = textOf(await callOk(client, 'add_screen', {
      project: 'Shop', group: phones, position: 1, top_text: 'First',
    }));
    assert.match(first, /^Added screen 1 of 3 to Screenshots, screen: /);
    const screens = (await describeShop()).groups.find((g) => g.group === phones).screens;
    assert.deepEqual(screens.map((s) => [s.top_text, s.has_screenshot]),
      [['First', false], ['Plan trips\nwith friends', true], ['', false]]);
    for (const screen of [screens[0], screens[2]]) {
      assert.deepEqual(screen.background, { kind: 'solid', color: '#102030' });
      assert.equal(screen.top_text_style.weight, 'heavy');
    }
  });

  test('update_screen over a group stores one image for all its screens', async () => {
    const text = textOf(await callOk(client, 'update_screen', {
      project: 'Shop', group: phones, screenshot_path: join(temp.path, 'list.png'), corner_radius: 45,
    }));
    // The radius held to its range is named once for the three screens.
    assert.equal(text, 'Updated 3 screens.\ncorner_radius 45 was kept at 30 (its range is 0\u201330).');
    const stored = images();
    assert.equal(stored.length, 1);  // the replaced screenshot is gone, the new one stored once
    assert.deepEqual(readFileSync(join(shop, 'Images', stored[0])), readFileSync(join(temp.path, 'list.png')));
    const screens = (await describeShop()).groups.find((g) => g.group === phones).screens;
    assert.deepEqual(screens.map((s) => [s.has_screenshot, s.corner_radius]), [[true, 30], [true, 30], [true, 30]]);
    assert.equal(textOf(await callOk(client, 'update_screen', { project: 'Shop', group: tablets, shadow: false })),
      'Updated 0 screens.');
    assert.equal(textOf(await callOk(client, 'update_screen', {
      project: 'Shop', screen: screens[1].screen, group: tablets, top_text: 'Only this one',
    })), 'Updated 1 screen.');
  });

  test('update_screen names each number it held to its range, after the usual text', async () => {
    const text = textOf(await callOk(client, 'update_screen', {
      project: 'Shop', group: phones, screenshot_scale: '2', corner_radius: 12,
      top_text_style: { size: 40, shadow_blur: -1 }, bottom_text_style: { size: 5 },
    }));
    assert.equal(text, [
      'Updated 3 screens.',
      'top_text_style.size 40 was kept at 30 (its range is 1\u201330).',
      'top_text_style.shadow_blur -1 was kept at 0 (it can\'t be below 0).',
      'screenshot_scale 2 was kept at 1.2 (its range is 0.3\u20131.2).',
    ].join('\n'));
    const screens = (await describeShop()).groups.find((g) => g.group === phones).screens;
    assert.deepEqual(screens.map((s) => [s.screenshot_scale, s.corner_radius, s.top_text_style.size, s.bottom_text_style.size]),
      [[1.2, 12, 30, 5], [1.2, 12, 30, 5], [1.2, 12, 30, 5]]);
    assert.equal(textOf(await callOk(client, 'update_screen', { project: 'Shop', group: phones, screenshot_scale: 1 })),
      'Updated 3 screens.');
  });

  test('failed calls are error results and leave the package byte for byte', async () => {
    const beforeJson = projectJson();
    const beforeImages = images();
    const failures = [
      ['update_screen', { group: phones, screenshot_path: 'home.png', background: { color: '#12345' } },
        '"#12345" isn\'t a color: use hex like "#1E3A8A" or "#00000080".'],
      ['update_screen', { group: phones, top_text_style: { weight: '700' } },
        'Unknown weight "700": use regular, medium, semibold, bold, heavy, black.'],
      ['update_screen', { top_text: 'x' }, 'Give "screen" or "group".'],
      ['add_screen', { group: phones, screenshot_path: 'notes.png' }, 'notes.png is not a PNG or JPEG image.'],
      ['add_screen', { group: phones, screenshot_path: 'missing.png' },
        `Could not read ${join(temp.path, 'missing.png')}.`],
      ['add_screen', { group: phones, position: 'top' }, '"position" must be a number.'],
      ['add_screen', { top_text: 'x' }, 'Missing "group".'],
      ['remove', { screen: 'FFFFFFFF' }, 'No single screen matches "FFFFFFFF". Use describe_project for the screen ids.'],
      ['remove', {}, 'Give "screen" or "group".'],
    ];
    for (const [name, args, message] of failures) {
      const result = await client.callTool({ name, arguments: { project: 'Shop', ...args } });
      assert.equal(result.isError, true, `${name} ${JSON.stringify(args)}`);
      assert.equal(textOf(result), message);
      assert.deepEqual(projectJson(), beforeJson, `${name} changed project.json`);
      assert.deepEqual(images(), beforeImages, `${name} changed Images`);
    }
  });

  test('remove deletes a screen, then a whole group', async () => {
    const screens = (await describeShop()).groups.find((g) => g.group === phones).screens;
    assert.equal(textOf(await callOk(client, 'remove', { project: 'Shop', screen: screens[0].screen.toLowerCase() })),
      'Removed the screen.');
    assert.equal(textOf(await callOk(client, 'remove', { project: 'Shop', group: phones })),
      'Removed the group Screenshots.');
    const groups = (await describeShop()).groups;
    assert.equal(groups.length, 4);
    assert.ok(!groups.some((g) => g.group === phones));
    assert.deepEqual(images(), []);  // no screen uses the screenshot any more
  });
});
