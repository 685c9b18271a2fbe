// A client for tolva-helper: starts the helper process, speaks its newline-delimited JSON protocol over
// the standard streams and restarts the helper when it dies.

import { spawn } from 'node:child_process';
import { EventEmitter } from 'node:events';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';

import { checkCommand, checkEvent, protocolVersion } from './wire.js';

export * as wire from './wire.js';

// The helper of this repository's build.
export const defaultBinary = fileURLToPath(new URL('../../build/tolva-helper', import.meta.url));

const defaults = Object.freeze({
  readyTimeoutMs: 10000,
  requestTimeoutMs: 10000,
  closeTimeoutMs: 5000,
  restart: true,
  restartDelayMs: 500,
  maxRestartDelayMs: 30000,
  restartResetMs: 60000,
  logLines: 20,
});

const realClock = Object.freeze({
  now: () => Date.now(),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle),
});

// A failure of the helper or of the client: `code` is the helper's error code ("badMessage",
// "alreadyRecording", ...) or one of the client's own ("timeout", "helperExited", "notRunning",
// "closed", "readyTimeout", "protocolMismatch", "spawnFailed").
export class HelperError extends Error {
  constructor(code, message, { requestId, logLines } = {}) {
    super(message);
    this.name = 'HelperError';
    this.code = code;
    if (requestId !== undefined) this.requestId = requestId;
    if (logLines !== undefined) this.logLines = logLines;
  }
}

// The delay before restart number `attempt` (0 for the first after a good run): doubles each time, up
// to the maximum.
export function restartDelay(attempt, { restartDelayMs = defaults.restartDelayMs, maxRestartDelayMs = defaults.maxRestartDelayMs } = {}) {
  return Math.min(maxRestartDelayMs, restartDelayMs * 2 ** Math.min(attempt, 30));
}

// 16-bit little-endian PCM in Base64 as samples.
export function decodePcm(base64) {
  const bytes = Buffer.from(base64, 'base64');
  const samples = new Int16Array(bytes.length >> 1);
  for (let i = 0; i < samples.length; i++) samples[i] = bytes.readInt16LE(2 * i);
  return samples;
}

// The event that answers each request, and how its members become the result.
const answers = {
  ping: ['pong', () => undefined],
  getPermissions: ['permissions', permissionsOf],
  requestPermission: ['permissions', permissionsOf],
  listInputDevices: ['inputDevices', (e) => e.devices],
  getContext: ['context', (e) => e.context],
  paste: ['pasteResult', (e) => ({ outcome: e.outcome, verified: e.verified })],
  readPasted: ['pastedField', (e) => e.text ?? undefined],
  startMeeting: ['meetingStarted', decodeEvent],
  stopMeeting: ['meetingStopped', decodeEvent],
  getBrowserUrl: ['browserUrl', (e) => e.url ?? undefined],
};

function permissionsOf(e) {
  return { microphone: e.microphone, accessibility: e.accessibility, inputMonitoring: e.inputMonitoring };
}

// The event as listeners get it: PCM as samples instead of Base64, nulls of optional members left out.
function decodeEvent(message) {
  const event = {};
  for (const [name, value] of Object.entries(message)) {
    if (value !== null) event[name] = value;
  }
  if ((message.type === 'audio' || message.type === 'meetingAudio') && typeof message.data === 'string') {
    delete event.data;
    event.samples = decodePcm(message.data);
  }
  return event;
}

const logLine = /^\[tolva-helper\] (info|error): (.*)$/s;

export class TolvaHelper extends EventEmitter {
  // Starts a helper and resolves once it is ready.
  static async start(options) {
    const helper = new TolvaHelper(options);
    await helper.start();
    return helper;
  }

  #options;
  #clock;
  #child = null;
  #running = false;
  #closing = false;
  #closed = null;
  #pending = new Map();
  #nextRequest = 1;
  #logLines = [];
  #restartTimer = null;
  #restarts = 0;
  #readyAt = 0;
  #hotkeys = null;
  #permissions = null;
  #micUsers = null;
  #info = null;

  constructor(options = {}) {
    super();
    this.#options = {
      ...defaults,
      binary: process.env.TOLVA_HELPER_BINARY || defaultBinary,
      args: [],
      ...Object.fromEntries(Object.entries(options).filter(([, v]) => v !== undefined)),
    };
    this.#clock = this.#options.clock ?? realClock;
  }

  get pid() { return this.#child?.pid; }
  // Whether a helper is running and has announced itself.
  get running() { return this.#running; }
  // The `ready` of the running helper: protocolVersion and helperVersion.
  get info() { return this.#info; }
  // The permissions last reported, also those sent before a listener could be attached.
  get permissions() { return this.#permissions; }
  // The applications last reported as using a microphone.
  get micUsers() { return this.#micUsers; }
  // The most recent log lines of the helper.
  get logLines() { return [...this.#logLines]; }

  // Starts the helper and waits for its `ready`; rejects when it does not come in time, when the helper
  // exits first, or when it speaks another protocol version.
  start() {
    if (this.#child) return Promise.reject(new HelperError('alreadyStarted', 'the helper is already started'));
    this.#closing = false;
    this.#closed = null;
    return this.#launch();
  }

  #launch() {
    return new Promise((resolve, reject) => {
      let settled = false;
      let ready = false;
      let readyTimer = null;
      const fail = (error) => {
        if (settled) return;
        settled = true;
        this.#running = false;
        this.#clock.clearTimeout(readyTimer);
        child.kill('SIGKILL');
        reject(error);
      };
      const { binary, args, env, cwd } = this.#options;
      let child;
      try {
        child = spawn(binary, args, { stdio: ['pipe', 'pipe', 'pipe'], env, cwd });
      } catch (error) {
        reject(new HelperError('spawnFailed', `could not start ${binary}: ${error.message}`));
        return;
      }
      this.#child = child;
      this.#logLines = [];
      child.stdin.on('error', () => {});
      child.on('error', (error) => {
        this.#child = null;
        if (!settled) {
          settled = true;
          this.#clock.clearTimeout(readyTimer);
          reject(new HelperError('spawnFailed', `could not start ${binary}: ${error.message}`));
        }
      });
      createInterface({ input: child.stderr, crlfDelay: Infinity }).on('line', (line) => this.#onLog(line));
      // Started means announced (`ready`) and the first permissions reported, which the helper sends
      // before it reads any command.
      let announced = false;
      createInterface({ input: child.stdout, crlfDelay: Infinity }).on('line', (line) => {
        if (announced) {
          const type = this.#onLine(line);
          if (!ready && type === 'permissions' && !settled) {
            settled = true;
            ready = true;
            this.#clock.clearTimeout(readyTimer);
            this.#readyAt = this.#clock.now();
            resolve(this.#info);
          }
          return;
        }
        let message;
        try {
          message = JSON.parse(line);
        } catch {
          message = null;
        }
        if (message !== null && typeof message === 'object') this.emit('message', message);
        if (message?.type !== 'ready') {
          fail(new HelperError('protocolMismatch', `the helper's first line is not ready: ${line.slice(0, 200)}`));
          return;
        }
        if (message.protocolVersion !== protocolVersion) {
          fail(new HelperError('protocolMismatch',
            `the helper speaks protocol version ${message.protocolVersion}, this client ${protocolVersion}`));
          return;
        }
        announced = true;
        this.#running = true;
        this.#info = { protocolVersion: message.protocolVersion, helperVersion: message.helperVersion };
        if (this.#hotkeys) this.#write({ type: 'setHotkeys', config: this.#hotkeys });
        this.emit('ready', decodeEvent(message));
      });
      child.on('close', (code, signal) => {
        if (ready) {
          this.#onExit(code, signal);
          return;
        }
        // A helper that never became ready: its start rejects, and no restart follows from here.
        if (this.#child === child) {
          this.#child = null;
          this.#running = false;
          this.#rejectAll('helperExited', this.#exitText('the helper exited', code, signal));
        }
        if (!settled) {
          settled = true;
          this.#clock.clearTimeout(readyTimer);
          reject(new HelperError('exitedBeforeReady', this.#exitText('the helper exited before it was ready', code, signal),
            { logLines: this.logLines }));
        }
        if (this.#closing) this.#closed?.({ code, signal });
      });
      readyTimer = this.#clock.setTimeout(() => {
        fail(new HelperError('readyTimeout',
          this.#exitText(`the helper was not ready within ${this.#options.readyTimeoutMs} ms`), { logLines: this.logLines }));
      }, this.#options.readyTimeoutMs);
    });
  }

  #exitText(text, code, signal) {
    const how = signal ? ` (signal ${signal})` : code !== undefined && code !== null ? ` (exit code ${code})` : '';
    const log = this.#logLines.length ? `; last log lines:\n${this.#logLines.join('\n')}` : '';
    return text + how + log;
  }

  #onLog(line) {
    this.#logLines.push(line);
    if (this.#logLines.length > this.#options.logLines) this.#logLines.shift();
    const match = logLine.exec(line);
    this.emit('log', { level: match ? match[1] : null, message: match ? match[2] : line, line });
  }

  #onLine(line) {
    if (line.trim() === '') return undefined;
    let message;
    try {
      message = JSON.parse(line);
    } catch (error) {
      this.emit('helperError', { type: 'error', code: 'badEvent', message: `not JSON: ${line.slice(0, 200)}` });
      return undefined;
    }
    const problem = checkEvent(message);
    if (problem) {
      // Known members that are malformed; an unknown type is passed on as a raw message only.
      this.emit('message', message);
      const requestId = typeof message?.requestId === 'string' ? message.requestId : undefined;
      const pending = requestId !== undefined ? this.#pending.get(requestId) : undefined;
      if (pending) {
        this.#settle(requestId);
        pending.reject(new HelperError('badEvent', problem, { requestId }));
      } else if (!problem.startsWith('unknown event type')) {
        this.emit('helperError', { type: 'error', code: 'badEvent', message: problem });
      }
      return undefined;
    }
    this.emit('message', message);
    const { type } = message;
    const requestId = message.requestId ?? undefined;
    const pending = requestId !== undefined ? this.#pending.get(requestId) : undefined;
    if (pending) {
      if (type === 'error') {
        this.#settle(requestId);
        pending.reject(new HelperError(message.code, message.message, { requestId }));
      } else if (pending.answer === undefined || pending.answer === type) {
        this.#settle(requestId);
        pending.resolve(pending.result(message));
      }
    }
    switch (type) {
      case 'permissions':
        this.#permissions = permissionsOf(message);
        if (requestId === undefined) this.emit('permissions', this.#permissions);
        return type;
      case 'micUsers':
        this.#micUsers = message.apps;
        break;
      case 'error':
        if (!pending) this.emit('helperError', decodeEvent(message));
        return type;
      case 'meetingStarted':
      case 'meetingStopped':
        break;
      default:
        if (requestId !== undefined) return type;
    }
    this.emit(type, decodeEvent(message));
    return type;
  }

  #onExit(code, signal) {
    this.#child = null;
    this.#running = false;
    const expected = this.#closing;
    const logLines = this.logLines;
    this.#rejectAll(expected ? 'closed' : 'helperExited',
      expected ? 'the helper was closed' : this.#exitText('the helper exited', code, signal));
    let restartInMs;
    if (!expected && this.#options.restart) {
      if (this.#clock.now() - this.#readyAt >= this.#options.restartResetMs) this.#restarts = 0;
      restartInMs = restartDelay(this.#restarts, this.#options);
      this.#scheduleRestart(restartInMs);
    }
    this.emit('exit', { code, signal, expected, logLines, restartInMs });
    if (expected) this.#closed?.({ code, signal });
  }

  #scheduleRestart(delay) {
    this.#restarts++;
    this.#restartTimer = this.#clock.setTimeout(() => {
      this.#restartTimer = null;
      if (this.#closing) return;
      this.#launch().catch((error) => {
        const restartInMs = restartDelay(this.#restarts, this.#options);
        this.emit('restartFailed', { error, restartInMs });
        if (!this.#closing) this.#scheduleRestart(restartInMs);
      });
    }, delay);
  }

  #settle(requestId) {
    const pending = this.#pending.get(requestId);
    this.#clock.clearTimeout(pending.timer);
    this.#pending.delete(requestId);
  }

  #rejectAll(code, text) {
    for (const [requestId, pending] of [...this.#pending]) {
      this.#settle(requestId);
      pending.reject(new HelperError(code, text, { requestId }));
    }
  }

  #write(message) {
    if (!this.#running || this.#closing) return false;
    this.#child.stdin.write(`${JSON.stringify(message)}\n`);
    return true;
  }

  // Writes any message as one line, unchecked. False when no helper is running.
  send(message) {
    return this.#write(message);
  }

  // Sends a command with a fresh requestId and resolves with the first event that carries it (an `error`
  // rejects). `answer` names the event type awaited; without it any event with the requestId answers.
  request(type, members = {}, { timeoutMs = this.#options.requestTimeoutMs, answer, result = decodeEvent } = {}) {
    if (!this.#running || this.#closing) {
      return Promise.reject(new HelperError(this.#closing ? 'closed' : 'notRunning', 'the helper is not running'));
    }
    const requestId = `n${this.#nextRequest++}`;
    return new Promise((resolve, reject) => {
      const timer = this.#clock.setTimeout(() => {
        this.#pending.delete(requestId);
        reject(new HelperError('timeout', `no answer to ${type} within ${timeoutMs} ms`, { requestId }));
      }, timeoutMs);
      this.#pending.set(requestId, { resolve, reject, timer, answer, result });
      this.#write({ ...members, type, requestId });
    });
  }

  #command(type, members, options) {
    const [answer, result] = answers[type];
    const problem = checkCommand({ ...members, type, requestId: '' });
    if (problem) return Promise.reject(new TypeError(problem));
    return this.request(type, members, { ...options, answer, result });
  }

  #fire(type, members = {}) {
    const message = { type, ...members };
    const problem = checkCommand(JSON.parse(JSON.stringify(message)));
    if (problem) throw new TypeError(problem);
    return this.#write(message);
  }

  ping(options) { return this.#command('ping', {}, options); }
  getPermissions(options) { return this.#command('getPermissions', {}, options); }
  requestPermission(kind, options) { return this.#command('requestPermission', { kind }, options); }
  listInputDevices(options) { return this.#command('listInputDevices', {}, options); }
  getContext(options) { return this.#command('getContext', {}, options); }
  paste(text, options) { return this.#command('paste', { text }, options); }
  readPasted(options) { return this.#command('readPasted', {}, options); }
  startMeeting({ meetingId, dir, deviceId, live }, options) {
    return this.#command('startMeeting', dropUndefined({ meetingId, dir, deviceId, live }), options);
  }
  stopMeeting(options) { return this.#command('stopMeeting', {}, options); }
  getBrowserUrl(pid, options) { return this.#command('getBrowserUrl', { pid }, options); }

  // The configuration is kept and sent again to a restarted helper.
  setHotkeys(config) {
    const sent = this.#fire('setHotkeys', { config });
    this.#hotkeys = config;
    return sent;
  }
  startCapture(deviceId) { return this.#fire('startCapture', dropUndefined({ deviceId })); }
  stopCapture() { return this.#fire('stopCapture'); }
  playSound(sound) { return this.#fire('playSound', { sound }); }
  setMeetingLive(enabled) { return this.#fire('setMeetingLive', { enabled }); }

  // Sends `shutdown` and resolves with the exit once the helper has ended; kills it when it has not
  // within closeTimeoutMs. No restart follows.
  close() {
    this.#clock.clearTimeout(this.#restartTimer);
    this.#restartTimer = null;
    const child = this.#child;
    if (!child) {
      this.#closing = true;
      return Promise.resolve({ code: null, signal: null });
    }
    if (this.#closing && this.#closedPromise) return this.#closedPromise;
    if (this.#running) this.#child.stdin.write('{"type":"shutdown"}\n');
    this.#closing = true;
    this.#running = false;
    this.#rejectAll('closed', 'the helper was closed');
    this.#closedPromise = new Promise((resolve) => {
      const timer = this.#clock.setTimeout(() => child.kill('SIGKILL'), this.#options.closeTimeoutMs);
      this.#closed = (exit) => {
        this.#clock.clearTimeout(timer);
        resolve(exit);
      };
    });
    child.stdin.end();
    return this.#closedPromise;
  }

  #closedPromise = null;
}

function dropUndefined(object) {
  return Object.fromEntries(Object.entries(object).filter(([, v]) => v !== undefined));
}
