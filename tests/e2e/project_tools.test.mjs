// The project and group tools through the SDK client: create a project,
// describe it, add and change groups, list presets (as text and as structured
// results), and the error results.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { callOk, connect, listedTools, makeTempDir, structuredOf, textOf } from './client.mjs';

const idPattern = /^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/;

describe('project and group tools', () => {
  let session;
  let temp;
  let client;
  let tools;
  let shop;
  before(async () => {
    temp = makeTempDir();
    session = await connect({ cwd: temp.path });
    client = session.client;
    tools = await listedTools(client);
    shop = join(temp.path, 'Shop.panelora');
  });
  after(async () => {
    await session?.close();
    temp?.cleanup();
  });

  const describeShop = async (args = {}) =>
    JSON.parse(textOf(await callOk(client, 'describe_project', { project: 'Shop', ...args })));

  test('create_project makes the usual five empty groups, relative to the working folder', async () => {
    const text = textOf(await callOk(client, 'create_project', { project: 'Shop' }));
    const [head, ...rest] = text.split('\n\n');
    assert.equal(head, `Created ${shop}`);
    const description = JSON.parse(rest.join('\n\n'));
    assert.equal(description.export_format, 'png');
    assert.deepEqual(
      description.groups.map((g) => [g.platform, g.kind, g.size, g.preset, g.title, g.screens.length]),
      [
        ['ios', 'screenshots', '1320x2868', 'iphone-1320', 'Screenshots', 0],
        ['ios', 'productPageHeader', '3840x1646', 'header-21x9', 'Product Page Header', 0],
        ['ios', 'searchResults', '3840x2560', 'search-3x2-max', 'Search Results', 0],
        ['android', 'screenshots', '1080x1920', 'play-phone', 'Screenshots', 0],
        ['android', 'featureGraphic', '1024x500', 'play-feature', 'Feature Graphic', 0],
      ]);
    for (const group of description.groups) assert.match(group.group, idPattern);
    // describe_project returns the same text that ends create_project's result.
    assert.equal(textOf(await callOk(client, 'describe_project', { project: shop })), rest.join('\n\n'));
  });

  test('a second create_project is an error result and leaves the package alone', async () => {
    const before = readFileSync(join(shop, 'project.json'));
    const result = await client.callTool({ name: 'create_project', arguments: { project: 'Shop' } });
    assert.equal(result.isError, true);
    assert.equal(textOf(result),
      `${shop} already exists. Use describe_project to work on it, or overwrite: true.`);
    const bad = await client.callTool({
      name: 'create_project',
      arguments: { project: 'Shop', overwrite: true, groups: [{ platform: 'ios', kind: 'featureGraphic' }] },
    });
    assert.equal(bad.isError, true);
    assert.equal(textOf(bad), 'App Store has no Feature Graphic. It has: screenshots, productPageHeader, searchResults');
    assert.deepEqual(readFileSync(join(shop, 'project.json')), before);
  });

  test('add_group appends a group and reports its id', async () => {
    const text = textOf(await callOk(client, 'add_group', {
      project: 'Shop', platform: 'Google Play', kind: 'screenshots', preset: 'play-tablet-10', name: 'Tablets',
    }));
    const match = /^Added Android Tablets 1600\u00D72560, group: (.+)$/.exec(text);
    assert.ok(match, text);
    assert.match(match[1], idPattern);
    const android = (await describeShop()).groups.filter((g) => g.platform === 'android');
    assert.deepEqual(android.at(-1), {
      group: match[1], kind: 'screenshots', platform: 'android', preset: 'play-tablet-10',
      screens: [], size: '1600x2560', title: 'Tablets',
    });
  });

  test('update_group turns, resizes and renames by an id prefix', async () => {
    const iphone = (await describeShop()).groups[0].group;
    const prefix = iphone.slice(0, 8).toLowerCase();
    const update = async (args) =>
      textOf(await callOk(client, 'update_group', { project: 'Shop', group: prefix, ...args }));
    assert.equal(await update({ orientation: 'landscape' }), 'Updated Screenshots: 2868\u00D71320 (iphone-1320)');
    assert.equal(await update({ width: '1000', name: 'Phones' }),
      'Updated Phones: 1000\u00D71320 (not a store preset size)');
    assert.equal(await update({ preset: 'iphone-1290', orientation: 'portrait', name: '' }),
      'Updated Screenshots: 1290\u00D72796 (iphone-1290)');
    const group = (await describeShop()).groups[0];
    assert.equal(group.size, '1290x2796');
    assert.equal(group.title, 'Screenshots');
  });

  test('update_group errors name the problem and change nothing', async () => {
    const before = readFileSync(join(shop, 'project.json'));
    const header = (await describeShop()).groups[1].group;
    const cases = [
      [{ group: header, orientation: 'landscape' }, 'Product Page Header has a fixed shape and can\'t be turned.'],
      [{ group: header, width: 8001 }, 'Canvas sides must be 100\u20138000 pixels.'],
      [{ group: header.slice(0, 3) }, /^No single group matches ".{3}"\. Groups:\n {2}[0-9A-F-]{36}: iOS Screenshots\n/],
      [{}, 'Missing "group".'],
    ];
    for (const [args, expected] of cases) {
      const result = await client.callTool({ name: 'update_group', arguments: { project: 'Shop', ...args } });
      assert.equal(result.isError, true, JSON.stringify(args));
      if (expected instanceof RegExp) assert.match(textOf(result), expected);
      else assert.equal(textOf(result), expected);
    }
    assert.deepEqual(readFileSync(join(shop, 'project.json')), before);
  });

  test('describe_project shows screen styles only with detail; a bad detail is an error result', async () => {
    // A package as the design app writes it, with one styled screen.
    const styled = join(temp.path, 'Styled.panelora');
    mkdirSync(styled);
    writeFileSync(join(styled, 'project.json'), JSON.stringify({
      exportFormat: 'jpeg', jpegQuality: 0.8, version: 2,
      groups: [{
        id: 'a1b2c3d4-0000-4000-8000-000000000001', platform: 'macos', kind: 'screenshots', name: 'Desk',
        canvasWidth: 2880, canvasHeight: 1800,
        screens: [{
          id: '5c4ee000-0000-4000-8000-0000000000a1',
          topText: { text: 'Fast/simple \u00FC', size: 7.12345, color: { red: 1, green: 0, blue: 0, alpha: 0.5 } },
          bottomText: { text: '' },
          background: { kind: 'solid', color: { red: 0, green: 0, blue: 0, alpha: 1 } },
          screenshotScale: 0.8, cornerRadius: 1.5,
        }],
      }],
    }));
    const plainResult = await callOk(client, 'describe_project', { project: 'Styled' });
    const plain = textOf(plainResult);
    assert.ok(plain.includes('"top_text": "Fast/simple \u00FC"'), plain);
    // The structured result is the description the text prints.
    assert.deepEqual(structuredOf(tools.get('describe_project'), plainResult), JSON.parse(plain));
    assert.deepEqual(JSON.parse(plain), {
      export_format: 'jpeg',
      groups: [{
        group: 'A1B2C3D4-0000-4000-8000-000000000001', kind: 'screenshots', platform: 'macos', preset: 'mac-2880',
        screens: [{ has_screenshot: false, screen: '5C4EE000-0000-4000-8000-0000000000A1', top_text: 'Fast/simple \u00FC' }],
        size: '2880x1800', title: 'Desk',
      }],
      jpeg_quality: 0.8,
    });
    const detailedResult = await callOk(client, 'describe_project', { project: 'Styled', detail: 'yes' });
    const detailed = JSON.parse(textOf(detailedResult));
    assert.deepEqual(structuredOf(tools.get('describe_project'), detailedResult), detailed);
    const screen = detailed.groups[0].screens[0];
    assert.deepEqual(screen.background, { color: '#000000', kind: 'solid' });
    assert.deepEqual(screen.top_text_style, {
      color: '#FF000080', design: 'standard', offset: 0, shadow: false, shadow_blur: 1,
      shadow_color: '#00000080', shadow_offset: 0.4, size: 7.123, weight: 'bold',
    });
    assert.equal(screen.screenshot_scale, 0.8);
    assert.equal(screen.corner_radius, 1.5);
    assert.equal(screen.shadow, true);

    const result = await client.callTool({ name: 'describe_project', arguments: { project: 'Styled', detail: 'maybe' } });
    assert.equal(result.isError, true);
    assert.equal(textOf(result), '"detail" must be true or false.');
    assert.equal(result.structuredContent, undefined);
    const missing = await client.callTool({ name: 'describe_project', arguments: { project: 'Nowhere' } });
    assert.equal(missing.isError, true);
    assert.equal(missing.structuredContent, undefined);
    assert.equal(textOf(missing),
      `No Panelora project at ${join(temp.path, 'Nowhere.panelora')}. Create one with create_project.`);
  });

  test('list_presets lists all platforms or one', async () => {
    const all = textOf(await callOk(client, 'list_presets')).split('\n');
    assert.equal(all.length, 28);
    assert.equal(all.filter((line) => !line.startsWith('  ')).length, 6);
    const mac = textOf(await callOk(client, 'list_presets', { platform: 'Mac App Store' })).split('\n');
    assert.deepEqual(mac, [
      'Mac App Store \u2014 Screenshots (platform: macos, kind: screenshots)',
      '  mac-2880: Mac 2880 \u00D7 1800',
      '  mac-2560: Mac 2560 \u00D7 1600',
      '  mac-1440: Mac 1440 \u00D7 900',
      '  mac-1280: Mac 1280 \u00D7 800',
    ]);
    const bad = await client.callTool({ name: 'list_presets', arguments: { platform: 'windows' } });
    assert.equal(bad.isError, true);
    assert.equal(textOf(bad), 'Unknown platform "windows": use ios, android or macos.');
    assert.equal(bad.structuredContent, undefined);
  });

  test('list_presets gives the sizes of its text as structured results', async () => {
    const mac = await callOk(client, 'list_presets', { platform: 'macos' });
    assert.deepEqual(structuredOf(tools.get('list_presets'), mac).presets,
      [['mac-2880', 2880, 1800], ['mac-2560', 2560, 1600], ['mac-1440', 1440, 900], ['mac-1280', 1280, 800]]
        .map(([id, width, height]) => ({
          id, platform: 'macos', kind: 'screenshots', store: 'Mac App Store', section: 'Mac', name: 'Mac',
          width, height, png_only: false, turnable: false,
        })));

    // Every preset line of the full text, read back: heading, id, size, PNG only.
    const all = await callOk(client, 'list_presets');
    const fromText = [];
    let heading;
    for (const line of textOf(all).split('\n')) {
      if (!line.startsWith('  ')) {
        heading = /^(.+) \u2014 .+ \(platform: (\w+), kind: (\w+)\)(, portrait or landscape)?$/.exec(line);
        continue;
      }
      const [, id, width, height, pngOnly] = /^ {2}([\w.-]+): .+ (\d+) \u00D7 (\d+)(, PNG only)?$/.exec(line);
      fromText.push({
        id, platform: heading[2], kind: heading[3], store: heading[1],
        width: Number(width), height: Number(height), png_only: Boolean(pngOnly), turnable: Boolean(heading[4]),
      });
    }
    const structured = structuredOf(tools.get('list_presets'), all).presets;
    assert.equal(structured.length, 22);
    assert.deepEqual(structured.map(({ section, name, ...rest }) => rest), fromText);
  });
});
