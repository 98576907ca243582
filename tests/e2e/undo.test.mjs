// undo through the SDK client: a few changes to a project, then one undone
// and several at once, with project.json and Images checked against what
// they were before each change; a save by another program stops undo.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { callOk, connect, makeTempDir, pngImage, textOf } from './client.mjs';

describe('undo', () => {
  let session;
  let temp;
  let client;
  let shop;
  let group;
  const states = [];  // project.json and Images before each change, then after the last

  // project.json's text and every file of Images with its bytes.
  const state = () => ({
    json: readFileSync(join(shop, 'project.json'), 'utf8'),
    images: Object.fromEntries(readdirSync(join(shop, 'Images')).filter((name) => !name.startsWith('.'))
      .map((name) => [name, readFileSync(join(shop, 'Images', name)).toString('base64')])),
  });
  const shot = (n) => join(temp.path, `shot-${n}.png`);
  const undo = async (args = {}) => textOf(await callOk(client, 'undo', { project: 'Shop', ...args }));

  before(async () => {
    temp = makeTempDir();
    for (let n = 1; n <= 2; n++) writeFileSync(shot(n), pngImage(40, 80, (x, y) => [90 * n, y * 3, 120]));
    session = await connect({ cwd: temp.path });
    client = session.client;
    shop = join(temp.path, 'Shop.panelora');
    await callOk(client, 'create_project', {
      project: 'Shop', groups: [{ platform: 'ios', kind: 'screenshots', name: 'English' }],
    });
    group = JSON.parse(textOf(await callOk(client, 'describe_project', { project: 'Shop' }))).groups[0].group;

    states.push(state());
    const added = textOf(await callOk(client, 'add_screen', {
      project: 'Shop', group, screenshot_path: shot(1), top_text: 'First',
    }));
    const screen = added.match(/screen: (\S+)/)[1];
    states.push(state());
    await callOk(client, 'update_screen', { project: 'Shop', screen, screenshot_path: shot(2) });
    states.push(state());
    await callOk(client, 'update_group', { project: 'Shop', group, name: 'Deutsch' });
    states.push(state());
    await callOk(client, 'update_screen', { project: 'Shop', group, top_text: 'Erste' });
    states.push(state());
  });
  after(async () => {
    await session?.close();
    temp?.cleanup();
  });

  test('the changes changed the package', () => {
    for (let i = 1; i < states.length; i++) assert.notDeepEqual(states[i], states[i - 1]);
    assert.equal(Object.keys(states[1].images).length, 1);
    assert.notDeepEqual(Object.keys(states[2].images), Object.keys(states[1].images));
  });

  test('undoes the last change, then two at once, then the first, with the images', async () => {
    assert.match(await undo(), /^Undid update_screen of \d\d:\d\d:\d\d\.\n3 earlier changes can still be undone\.$/);
    assert.deepEqual(state(), states[3]);

    assert.match(await undo({ steps: 2 }),
      /^Undid 2 changes: update_group of [\d:]+ and update_screen of [\d:]+\.\n1 earlier change can still be undone\.$/);
    assert.deepEqual(state(), states[1]);  // the first screenshot is back, the second gone

    const refused = await client.callTool({ name: 'undo', arguments: { project: 'Shop', steps: 2 } });
    assert.equal(refused.isError, true);
    assert.equal(textOf(refused), 'Only 1 change can be undone; nothing was undone.');
    assert.deepEqual(state(), states[1]);

    assert.match(await undo(), /^Undid add_screen of [\d:]+\.\nNothing more to undo\.$/);
    assert.deepEqual(state(), states[0]);
    assert.equal(await undo(), 'Nothing to undo: Shop.panelora has no change made through these tools to go back to.');
    assert.deepEqual(state(), states[0]);
  });

  test('a save by another program is not undone', async () => {
    await callOk(client, 'update_group', { project: 'Shop', group, name: 'Mine' });
    const theirs = JSON.parse(readFileSync(join(shop, 'project.json'), 'utf8'));
    theirs.groups[0].name = 'Theirs';
    writeFileSync(join(temp.path, 'saved.json'), JSON.stringify(theirs));
    renameSync(join(temp.path, 'saved.json'), join(shop, 'project.json'));
    const before = state();

    const refused = await client.callTool({ name: 'undo', arguments: { project: 'Shop' } });
    assert.equal(refused.isError, true);
    assert.match(textOf(refused), /^Shop\.panelora changed on disk since it was read; nothing was saved\. Repeat the call\./);
    assert.deepEqual(state(), before);
  });
});
