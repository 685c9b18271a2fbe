// Starting, failing, restarting and closing the helper, on the real binary; every delay runs on a
// virtual clock.

import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import { HelperError, TolvaHelper, decodePcm, restartDelay } from '../index.js';
import { ManualClock, binary, nextEvent } from './support.js';

const fakeHelper = fileURLToPath(new URL('./fixtures/fake-helper.mjs', import.meta.url));

async function started(options = {}) {
  const clock = new ManualClock();
  const helper = new TolvaHelper({ binary, clock, ...options });
  await helper.start();
  return { helper, clock };
}

test('start resolves once the helper is ready and has reported its permissions', async () => {
  const { helper } = await started();
  try {
    assert.deepEqual(helper.info, { protocolVersion: 1, helperVersion: '0.1.0' });
    assert.ok(helper.running);
    assert.deepEqual(Object.keys(helper.permissions).sort(), ['accessibility', 'inputMonitoring', 'microphone']);
    assert.deepEqual(helper.micUsers, []);
    await helper.ping();
  } finally {
    await helper.close();
  }
});

test('a start that goes wrong rejects with a clear code and leaves no helper behind', async (t) => {
  const cases = [
    { name: 'missing binary', options: { binary: '/nonexistent/tolva-helper' }, code: 'spawnFailed', text: /nonexistent/ },
    { name: 'other protocol version', options: { binary: process.execPath, args: [fakeHelper, 'version'] },
      code: 'protocolMismatch', text: /protocol version 2, this client 1/ },
    { name: 'first line not ready', options: { binary: process.execPath, args: [fakeHelper, 'garbage'] },
      code: 'protocolMismatch', text: /first line is not ready: hello/ },
    { name: 'exit before ready', options: { binary: process.execPath, args: [fakeHelper, 'crash'] },
      code: 'exitedBeforeReady', text: /exit code 3.*\n.*error: cannot start/ },
    { name: 'never ready', options: { binary: '/bin/cat' }, code: 'readyTimeout', text: /not ready within 10000 ms/,
      advance: 10000 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const clock = new ManualClock();
      const helper = new TolvaHelper({ clock, ...c.options });
      const exits = [];
      helper.on('exit', (e) => exits.push(e));
      const start = helper.start();
      if (c.advance) clock.advance(c.advance);
      await assert.rejects(start, (error) => {
        assert.ok(error instanceof HelperError);
        assert.equal(error.code, c.code);
        assert.match(error.message, c.text);
        return true;
      });
      assert.equal(helper.running, false);
      assert.deepEqual(clock.pending(), [], 'no restart is scheduled after a failed start');
      assert.deepEqual(exits, []);
      await helper.close();
    });
  }
});

test('a request without an answer rejects after its timeout; others go on', async () => {
  const { helper, clock } = await started({ requestTimeoutMs: 2000 });
  try {
    // setHotkeys carries no requestId on the wire, so nothing answers this request.
    const silent = helper.request('setHotkeys', { config: {} });
    const quick = helper.request('setHotkeys', { config: {} }, { timeoutMs: 50 });
    await helper.ping();
    clock.advance(50);
    await assert.rejects(quick, { code: 'timeout', message: 'no answer to setHotkeys within 50 ms' });
    clock.advance(1949);
    clock.advance(1);
    await assert.rejects(silent, { code: 'timeout' });
    await helper.ping();
  } finally {
    await helper.close();
  }
});

test('an error answering a request rejects it with the code; other errors are events', async () => {
  const { helper } = await started();
  try {
    await assert.rejects(helper.request('noSuchCommand'), (error) => {
      assert.equal(error.code, 'badMessage');
      assert.equal(error.message, "unknown message type 'noSuchCommand'");
      assert.match(error.requestId, /^n\d+$/);
      return true;
    });
    const event = nextEvent(helper, 'helperError');
    helper.setHotkeys({ pushToTalk: 'noSuchKey' });
    assert.equal((await event).code, 'badHotkeys');
  } finally {
    await helper.close();
  }
});

test('a helper that dies is reported, its requests rejected, and it is restarted with a growing delay', async () => {
  const { helper, clock } = await started({ restartDelayMs: 500, maxRestartDelayMs: 1500, restartResetMs: 60000 });
  try {
    // A configuration that the helper refuses shows that it is sent again to each new helper.
    const refused = () => nextEvent(helper, 'helperError', (e) => e.code === 'badHotkeys');
    let refusal = refused();
    helper.setHotkeys({ pushToTalk: 'noSuchKey' });
    await refusal;

    const expectedDelays = [500, 1000, 1500, 1500];
    for (const delay of expectedDelays) {
      // The helper's start-up log line is in before the kill, so that the report has something to show.
      if (helper.logLines.length === 0) await nextEvent(helper, 'log');
      const logged = helper.logLines;
      const pending = helper.request('setHotkeys', { config: {} });
      const exit = nextEvent(helper, 'exit');
      process.kill(helper.pid, 'SIGKILL');
      const info = await exit;
      assert.equal(info.signal, 'SIGKILL');
      assert.equal(info.expected, false);
      assert.equal(info.restartInMs, delay);
      assert.deepEqual(info.logLines.slice(0, logged.length), logged, 'the last log lines come with the report');
      await assert.rejects(pending, (e) => e.code === 'helperExited' && /signal SIGKILL/.test(e.message));
      await assert.rejects(helper.ping(), { code: 'notRunning' });
      assert.equal(helper.startCapture(), false);

      const ready = nextEvent(helper, 'ready');
      refusal = refused();
      clock.advance(delay - 1);
      assert.equal(helper.running, false);
      clock.advance(1);
      await ready;
      await refusal;
      await helper.ping();
    }

    // After a long good run the next restart comes after the first delay again.
    clock.advance(60000);
    const exit = nextEvent(helper, 'exit');
    process.kill(helper.pid, 'SIGKILL');
    assert.equal((await exit).restartInMs, 500);
  } finally {
    await helper.close();
  }
  assert.deepEqual(clock.pending(), []);
});

test('with restarts off a dead helper stays down', async () => {
  const { helper, clock } = await started({ restart: false });
  const exit = nextEvent(helper, 'exit');
  process.kill(helper.pid, 'SIGKILL');
  assert.equal((await exit).restartInMs, undefined);
  assert.deepEqual(clock.pending(), []);
  await assert.rejects(helper.getPermissions(), { code: 'notRunning' });
  assert.deepEqual(await helper.close(), { code: null, signal: null });
});

test('close sends shutdown, waits for the exit and rejects what was pending', async () => {
  const { helper, clock } = await started();
  const exits = [];
  helper.on('exit', (e) => exits.push(e));
  const pending = helper.request('setHotkeys', { config: {} });
  const closing = helper.close();
  await assert.rejects(pending, { code: 'closed' });
  assert.deepEqual(await closing, { code: 0, signal: null });
  assert.equal(exits.length, 1);
  assert.equal(exits[0].expected, true);
  assert.equal(exits[0].restartInMs, undefined);
  assert.ok(exits[0].logLines.includes('[tolva-helper] info: shutting down'));
  assert.deepEqual(clock.pending(), []);
  await assert.rejects(helper.ping(), { code: 'closed' });
});

test('commands with malformed arguments are refused before they are sent', async () => {
  const { helper } = await started();
  try {
    assert.throws(() => helper.playSound('loud'), TypeError);
    assert.throws(() => helper.setMeetingLive('yes'), TypeError);
    assert.throws(() => helper.setHotkeys({ pushToTalk: 'rightAlt', minHoldMs: 2.5 }), TypeError);
    await assert.rejects(helper.paste(), TypeError);
    await assert.rejects(helper.getBrowserUrl(2 ** 31), TypeError);
    await assert.rejects(helper.requestPermission('camera'), TypeError);
    await assert.rejects(helper.startMeeting({ meetingId: 'm' }), TypeError);
    await helper.ping();
  } finally {
    await helper.close();
  }
});

test('restart delays double from the first up to the maximum', () => {
  const options = { restartDelayMs: 250, maxRestartDelayMs: 5000 };
  const table = [[0, 250], [1, 500], [2, 1000], [4, 4000], [5, 5000], [1000, 5000]];
  for (const [attempt, delay] of table) assert.equal(restartDelay(attempt, options), delay, `attempt ${attempt}`);
});

test('PCM decodes as little-endian 16-bit samples', () => {
  const bytes = Buffer.from([0x01, 0x00, 0xff, 0x7f, 0x00, 0x80, 0xfe, 0xff, 0x07]);
  assert.deepEqual([...decodePcm(bytes.toString('base64'))], [1, 32767, -32768, -2]);
  assert.equal(decodePcm('').length, 0);
});
