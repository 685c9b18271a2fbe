// Every command and every event kind through the real helper on the headless desktop: the client's
// wire tables (wire.js) must match what the helper reads and writes, member for member.
//
// Commands whose components may still answer "notImplemented" (paste, readPasted and the meeting
// commands) pass with either their real answer or that error.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { createInterface } from 'node:readline';

import { TolvaHelper, wire } from '../index.js';
import { binary, collect, nextEvent, onDesktop, xkeys } from './support.js';

const textWindow = fileURLToPath(new URL('../../../tests/integration/apps/text_window.py', import.meta.url));
const skip = onDesktop ? false : 'needs the headless desktop (scripts/desktop-session)';
const rightAlt = 108;

// A GTK window with one focused text field; `texts` gets the field's text after every change.
async function openTextWindow(text) {
  const child = spawn(textWindow, ['entry', 'nodeclient', '--text', text],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const texts = [];
  const lines = createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    child.on('exit', (code) => reject(new Error(`text window exited with ${code}`)));
    lines.on('line', (line) => {
      if (line === 'ready') resolve();
      else if (line.startsWith('text ')) texts.push(JSON.parse(line.slice(5)));
    });
  });
  child.removeAllListeners('exit');
  return { pid: child.pid, texts, close: () => child.kill() };
}

function isNotImplemented(error) {
  return error?.code === 'notImplemented';
}

// A value of each kind that the helper accepts.
function sample(kind) {
  const { kind: bare } = wire.parseKind(kind);
  if (bare === 'string') return 'x';
  if (bare === 'boolean') return true;
  if (bare === 'int32' || bare === 'integer') return 1;
  if (Object.hasOwn(wire.enumerations, bare)) return wire.enumerations[bare][0];
  if (bare === 'HotkeyConfig') return {};
  throw new Error(`no sample for ${kind}`);
}

describe('the wire forms against the helper', { skip }, () => {
  let helper;
  let window;
  const seen = new Set();
  const malformed = [];
  const unexpectedBadMessages = [];
  let expectBadMessages = false;
  const landing = { paste: false, meeting: false };
  const dir = mkdtempSync(join(tmpdir(), 'tolva-node-'));

  before(async () => {
    helper = new TolvaHelper({ binary });
    helper.on('message', (message) => {
      seen.add(message.type);
      const problem = wire.checkEvent(message, { strict: true });
      if (problem) malformed.push(`${problem}: ${JSON.stringify(message)}`);
      if (message.type === 'error' && message.code === 'badMessage' && !expectBadMessages) {
        unexpectedBadMessages.push(JSON.stringify(message));
      }
    });
    await helper.start();
    window = await openTextWindow('hello ');
  });

  after(async () => {
    window?.close();
    if (helper) await helper.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('requests resolve with their typed results', async () => {
    assert.equal(await helper.ping(), undefined);
    const permissions = await helper.getPermissions();
    assert.deepEqual(Object.keys(permissions).sort(), ['accessibility', 'inputMonitoring', 'microphone']);
    assert.deepEqual(Object.keys(await helper.requestPermission('microphone')).sort(),
      ['accessibility', 'inputMonitoring', 'microphone']);

    const devices = await helper.listInputDevices();
    assert.ok(devices.some((d) => d.id === 'mic' && d.isDefault), JSON.stringify(devices));

    const context = await helper.getContext();
    assert.equal(context.elementRole, 'AXTextField', JSON.stringify(context));
    assert.equal(context.isSecureField, false);
    assert.equal(await helper.getBrowserUrl(window.pid), undefined);
  });

  test('a paste of a sentence reaches the focused field, and it reads back', async () => {
    const sentence = 'A sentence from the Node client.';
    try {
      const result = await helper.paste(sentence, { timeoutMs: 15000 });
      assert.ok(wire.enumerations.PasteOutcome.includes(result.outcome));
      assert.equal(typeof result.verified, 'boolean');
      if (result.outcome === 'pasted' || result.outcome === 'typed') {
        assert.ok(window.texts.at(-1).includes(sentence), JSON.stringify(window.texts));
      }
    } catch (error) {
      if (!isNotImplemented(error)) throw error;
      landing.paste = true;
    }
    try {
      const text = await helper.readPasted();
      assert.ok(text === undefined || typeof text === 'string');
    } catch (error) {
      if (!isNotImplemented(error)) throw error;
      landing.paste = true;
    }
  });

  test('push-to-talk keys come as hotkey events', async () => {
    helper.setHotkeys({ pushToTalk: 'rightAlt', minHoldMs: 100, handsFreeDoubleTap: false });
    await helper.ping();
    const before = Date.now();
    const hotkeys = await collect(helper, 'hotkey', async () => {
      const up = nextEvent(helper, 'hotkey', (e) => e.action === 'pttUp');
      assert.equal(spawnSync(xkeys, [`+${rightAlt}`, '300', `-${rightAlt}`]).status, 0);
      await up;
    });
    assert.deepEqual(hotkeys.map((e) => e.action), ['pttDown', 'pttUp']);
    for (const { atMs } of hotkeys) {
      assert.ok(Number.isInteger(atMs) && atMs >= before - 1000 && atMs <= Date.now() + 1000, String(atMs));
    }
    // The microphone warmed by pttDown goes cold again with a stop.
    helper.stopCapture();
    await nextEvent(helper, 'captureStopped');
  });

  test('a dictation streams a tone as 16 kHz samples in numbered frames, with levels', async () => {
    const tone = spawn('sh', ['-c',
      'sox -q -n -t raw -r 48000 -c 1 -e floating-point -b 32 - synth 1.5 sine 440 gain -6 | ' +
      'pacat -p -d micsink --rate=48000 --channels=1 --format=float32le --raw --latency-msec=20'],
      { stdio: 'ignore' });
    try {
      const started = nextEvent(helper, 'captureStarted');
      const frames = [];
      const levels = [];
      helper.on('audio', (e) => frames.push(e));
      helper.on('audioLevel', (e) => levels.push(e.level));
      helper.startCapture();
      assert.equal((await started).sampleRate, 16000);
      await nextEvent(helper, 'audio', (e) => e.seq === 10);
      const stopped = nextEvent(helper, 'captureStopped');
      helper.stopCapture();
      assert.equal((await stopped).reason, 'requested');
      helper.removeAllListeners('audio').removeAllListeners('audioLevel');

      assert.deepEqual(frames.map((f) => f.seq), frames.map((_, i) => i));
      for (const frame of frames.slice(0, -1)) {
        assert.ok(frame.samples instanceof Int16Array);
        assert.equal(frame.samples.length, 1600);
        assert.equal(frame.data, undefined);
      }
      const loudest = Math.max(...frames.flatMap((f) => [...f.samples].map(Math.abs)));
      assert.ok(loudest > 8000, `the tone at half scale is heard (loudest sample ${loudest})`);
      assert.ok(levels.some((level) => level > 0));
    } finally {
      tone.kill();
    }
  });

  test('sounds play without an answer; a refused configuration is an event', async () => {
    for (const sound of wire.enumerations.Sound) assert.equal(helper.playSound(sound), true);
    const refused = nextEvent(helper, 'helperError');
    helper.setHotkeys({ pushToTalk: 'noSuchKey' });
    const error = await refused;
    assert.equal(error.code, 'badHotkeys');
    assert.equal(error.requestId, undefined);
    helper.setHotkeys({ pushToTalk: 'rightAlt' });
  });

  test('a meeting records, levels and live audio come as events, and it stops with its files', async () => {
    let meeting;
    try {
      const announced = await collect(helper, 'meetingStarted', async () => {
        meeting = await helper.startMeeting({ meetingId: 'node-1', dir, live: true }, { timeoutMs: 15000 });
      });
      assert.equal(meeting.meetingId, 'node-1');
      assert.deepEqual(announced, [meeting], 'the answer is an event as well');
    } catch (error) {
      if (!isNotImplemented(error)) throw error;
      landing.meeting = true;
    }
    if (meeting) {
      const level = await nextEvent(helper, 'meetingLevel');
      assert.equal(typeof level.mic, 'number');
      const chunk = await nextEvent(helper, 'meetingAudio');
      assert.ok(chunk.samples instanceof Int16Array && chunk.samples.length > 0);
      helper.setMeetingLive(false);
      const stopped = await helper.stopMeeting({ timeoutMs: 15000 });
      assert.equal(stopped.meetingId, 'node-1');
      assert.equal(stopped.reason, 'requested');
      assert.deepEqual(stopped.files.map((f) => f.channel).sort(), ['mic', 'system']);
      for (const file of stopped.files) assert.ok(file.path.startsWith(dir));
    } else {
      const notImplemented = nextEvent(helper, 'helperError', (e) => e.code === 'notImplemented');
      helper.setMeetingLive(true);
      await notImplemented;
      await assert.rejects(helper.stopMeeting(), { code: 'notImplemented' });
    }
  });

  test('a command without one of its required members is refused', async () => {
    expectBadMessages = true;
    try {
      for (const [type, table] of Object.entries(wire.commands)) {
        const full = Object.fromEntries(Object.entries(table)
          .filter(([, kind]) => !wire.parseKind(kind).optional)
          .map(([name, kind]) => [name, sample(kind)]));
        for (const name of Object.keys(full)) {
          const { [name]: _, ...members } = full;
          if (name === 'requestId' || !('requestId' in full)) {
            const refused = nextEvent(helper, 'helperError', (e) => e.code === 'badMessage');
            helper.send({ type, ...members });
            const error = await refused;
            assert.equal(error.requestId, undefined, `${type} without ${name}`);
          } else {
            delete members.requestId;
            await assert.rejects(helper.request(type, members), { code: 'badMessage' }, `${type} without ${name}`);
          }
        }
      }
    } finally {
      expectBadMessages = false;
    }
  });

  test('every event kind came in exactly its wire form', () => {
    assert.deepEqual(malformed, []);
    assert.deepEqual(unexpectedBadMessages, [], 'every command the client sends is understood');
    const mayBeMissing = new Set([
      ...(landing.paste ? ['pasteResult', 'pastedField'] : []),
      ...(landing.meeting ? ['meetingStarted', 'meetingAudio', 'meetingLevel', 'meetingStopped'] : []),
    ]);
    const missing = Object.keys(wire.events).filter((type) => !seen.has(type) && !mayBeMissing.has(type));
    assert.deepEqual(missing, []);
    console.log(`# not yet answered by this helper: ${[...mayBeMissing].join(', ') || 'none'}`);
  });
});
