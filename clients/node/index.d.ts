// Types of the tolva-helper client. The wire forms below mirror the tables of wire.js member for member;
// test/types.test.js compiles a check of the two against each other.

import { EventEmitter } from 'node:events';

export type PermissionKind = 'microphone' | 'accessibility' | 'inputMonitoring';
export type Sound = 'start' | 'stop' | 'error';
export type PermissionState = 'granted' | 'denied' | 'notDetermined';
export type HotkeyAction =
  | 'pttDown' | 'pttUp' | 'handsFreeStart' | 'handsFreeStop' | 'commandDown' | 'commandUp' | 'promptDown'
  | 'promptUp' | 'cancel';
export type PasteOutcome = 'pasted' | 'typed' | 'clipboardOnly' | 'blocked' | 'failed';
export type CaptureStopReason = 'requested' | 'deviceLost' | 'error';
export type MeetingChannel = 'mic' | 'system';
export type MeetingSystemAudio = 'ok' | 'denied' | 'unsupported' | 'failed';
export type MeetingStopReason = 'requested' | 'error' | 'shutdown';

/** Every member may be left out; the helper then takes its default. */
export interface HotkeyConfig {
  /** Default "fn", which most Linux keyboards never send: set e.g. "rightAlt". */
  pushToTalk?: string;
  handsFreeDoubleTap?: boolean;
  command?: string;
  prompt?: string;
  minHoldMs?: number;
}

export interface AppContext {
  bundleId: string;
  appName: string;
  url?: string;
  elementRole?: string;
  textBefore?: string;
  selectedText?: string;
  isSecureField: boolean;
  secureInputActive: boolean;
}

export interface InputDevice {
  /** The value to pass to startCapture and startMeeting as deviceId. */
  id: string;
  name: string;
  isDefault: boolean;
}

export interface MeetingFile {
  channel: MeetingChannel;
  path: string;
  bytes: number;
  contentType: string;
}

export interface MicUser {
  bundleId: string;
  pid: number;
  name: string;
}

export interface Permissions {
  microphone: PermissionState;
  accessibility: PermissionState;
  inputMonitoring: PermissionState;
}

/** Commands as they travel to the helper. */
export interface WireCommandMap {
  ping: { type: 'ping'; requestId: string };
  getPermissions: { type: 'getPermissions'; requestId: string };
  requestPermission: { type: 'requestPermission'; requestId: string; kind: PermissionKind };
  setHotkeys: { type: 'setHotkeys'; config: HotkeyConfig };
  startCapture: { type: 'startCapture'; deviceId?: string };
  stopCapture: { type: 'stopCapture' };
  listInputDevices: { type: 'listInputDevices'; requestId: string };
  getContext: { type: 'getContext'; requestId: string };
  paste: { type: 'paste'; requestId: string; text: string };
  readPasted: { type: 'readPasted'; requestId: string };
  playSound: { type: 'playSound'; sound: Sound };
  startMeeting: {
    type: 'startMeeting'; requestId: string; meetingId: string; dir: string; deviceId?: string; live?: boolean;
  };
  setMeetingLive: { type: 'setMeetingLive'; enabled: boolean };
  stopMeeting: { type: 'stopMeeting'; requestId: string };
  getBrowserUrl: { type: 'getBrowserUrl'; requestId: string; pid: number };
  shutdown: { type: 'shutdown' };
}

/** Events as they come from the helper. */
export interface WireEventMap {
  ready: { type: 'ready'; protocolVersion: number; helperVersion: string };
  pong: { type: 'pong'; requestId: string };
  permissions: { type: 'permissions'; requestId?: string } & Permissions;
  hotkey: { type: 'hotkey'; action: HotkeyAction; /** Wall-clock milliseconds since the epoch. */ atMs: number };
  captureStarted: { type: 'captureStarted'; sampleRate: number; deviceName: string };
  audio: { type: 'audio'; seq: number; /** Base64 of 16-bit little-endian PCM. */ data: string };
  audioLevel: { type: 'audioLevel'; level: number };
  captureStopped: { type: 'captureStopped'; reason: CaptureStopReason };
  inputDevices: { type: 'inputDevices'; requestId: string; devices: InputDevice[] };
  context: { type: 'context'; requestId: string; context: AppContext };
  pasteResult: { type: 'pasteResult'; requestId: string; outcome: PasteOutcome; verified: boolean };
  pastedField: { type: 'pastedField'; requestId: string; text?: string };
  meetingStarted: {
    type: 'meetingStarted'; requestId: string; meetingId: string; micDeviceName: string; system: MeetingSystemAudio;
    systemMessage?: string;
  };
  meetingAudio: { type: 'meetingAudio'; channel: MeetingChannel; seq: number; startMs: number; data: string };
  meetingLevel: { type: 'meetingLevel'; mic: number; system: number };
  meetingStopped: {
    type: 'meetingStopped'; requestId?: string; meetingId: string; reason: MeetingStopReason; durationMs: number;
    files: MeetingFile[];
  };
  micUsers: { type: 'micUsers'; apps: MicUser[] };
  browserUrl: { type: 'browserUrl'; requestId: string; url?: string };
  error: { type: 'error'; requestId?: string; code: string; message: string };
}

export type WireEvent = WireEventMap[keyof WireEventMap];
export type WireCommand = WireCommandMap[keyof WireCommandMap];

/** A dictation frame: 16 kHz mono samples, numbered from 0 within the capture. */
export type AudioEvent = Omit<WireEventMap['audio'], 'data'> & { samples: Int16Array };
/** A live meeting chunk of one channel; startMs on the meeting's timeline. */
export type MeetingAudioEvent = Omit<WireEventMap['meetingAudio'], 'data'> & { samples: Int16Array };

export interface LogLine {
  /** null for a line without the helper's prefix (such as the continuation of a message). */
  level: 'info' | 'error' | null;
  message: string;
  /** The line as written. */
  line: string;
}

export interface ExitInfo {
  code: number | null;
  signal: NodeJS.Signals | null;
  /** True after close(), false when the helper died. */
  expected: boolean;
  /** The helper's last log lines before the exit. */
  logLines: string[];
  /** When a restart is scheduled: its delay. */
  restartInMs?: number;
}

/** The events of TolvaHelper and their arguments. */
export interface HelperEvents {
  /** Each time a helper (the first or a restarted one) has announced itself. */
  ready: [WireEventMap['ready']];
  hotkey: [WireEventMap['hotkey']];
  captureStarted: [WireEventMap['captureStarted']];
  audio: [AudioEvent];
  audioLevel: [WireEventMap['audioLevel']];
  captureStopped: [WireEventMap['captureStopped']];
  /** Also when they answer startMeeting / stopMeeting. */
  meetingStarted: [WireEventMap['meetingStarted']];
  meetingAudio: [MeetingAudioEvent];
  meetingLevel: [WireEventMap['meetingLevel']];
  meetingStopped: [WireEventMap['meetingStopped']];
  micUsers: [WireEventMap['micUsers']];
  /** A change of the permissions (not the answers to getPermissions / requestPermission). */
  permissions: [Permissions];
  /** An `error` that answers no pending request, or code "badEvent" for a line the client cannot read. */
  helperError: [WireEventMap['error']];
  log: [LogLine];
  exit: [ExitInfo];
  restartFailed: [{ error: HelperError; restartInMs: number }];
  /** Every event line as parsed, before anything else. */
  message: [Record<string, unknown> & { type: string }];
}

export interface HelperOptions {
  /** Path of tolva-helper; default $TOLVA_HELPER_BINARY, else build/tolva-helper of the repository. */
  binary?: string;
  args?: string[];
  env?: NodeJS.ProcessEnv;
  cwd?: string;
  /** Default 10000. */
  readyTimeoutMs?: number;
  /** Default for each request, 10000; every request method takes { timeoutMs } as well. */
  requestTimeoutMs?: number;
  /** How long close() waits before it kills the helper; default 5000. */
  closeTimeoutMs?: number;
  /** Restart a helper that died; default true. */
  restart?: boolean;
  /** First restart delay, doubled on each quick death; default 500. */
  restartDelayMs?: number;
  /** Default 30000. */
  maxRestartDelayMs?: number;
  /** A helper that ran this long before it died is restarted after the first delay again; default 60000. */
  restartResetMs?: number;
  /** How many log lines are kept for exit reports; default 20. */
  logLines?: number;
  /** Time source and timers, for tests. */
  clock?: Clock;
}

export interface Clock {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface RequestOptions {
  timeoutMs?: number;
}

export type HelperErrorCode =
  | 'timeout' | 'helperExited' | 'notRunning' | 'closed' | 'readyTimeout' | 'protocolMismatch' | 'spawnFailed'
  | 'exitedBeforeReady' | 'alreadyStarted' | 'badMessage' | 'microphoneDenied' | 'deviceNotFound'
  | 'alreadyRecording' | 'recordingFailed' | 'notRecording' | 'notImplemented' | (string & {});

export declare class HelperError extends Error {
  readonly code: HelperErrorCode;
  readonly requestId?: string;
  readonly logLines?: string[];
  constructor(code: string, message: string, details?: { requestId?: string; logLines?: string[] });
}

export declare const defaultBinary: string;
export declare function restartDelay(
  attempt: number, options?: { restartDelayMs?: number; maxRestartDelayMs?: number }): number;
export declare function decodePcm(base64: string): Int16Array;

export declare class TolvaHelper extends EventEmitter {
  /** Starts a helper and resolves once it is ready. */
  static start(options?: HelperOptions): Promise<TolvaHelper>;
  constructor(options?: HelperOptions);

  readonly pid: number | undefined;
  readonly running: boolean;
  readonly info: { protocolVersion: number; helperVersion: string } | null;
  /** The permissions last reported, also those sent before a listener was attached. */
  readonly permissions: Permissions | null;
  /** The applications last reported as using a microphone. */
  readonly micUsers: MicUser[] | null;
  readonly logLines: string[];

  start(): Promise<{ protocolVersion: number; helperVersion: string }>;
  /** Sends shutdown and resolves with the exit; no restart follows. */
  close(): Promise<{ code: number | null; signal: NodeJS.Signals | null }>;

  ping(options?: RequestOptions): Promise<void>;
  getPermissions(options?: RequestOptions): Promise<Permissions>;
  /** Resolves once the user has answered; pass a timeoutMs long enough for that. */
  requestPermission(kind: PermissionKind, options?: RequestOptions): Promise<Permissions>;
  listInputDevices(options?: RequestOptions): Promise<InputDevice[]>;
  getContext(options?: RequestOptions): Promise<AppContext>;
  paste(text: string, options?: RequestOptions): Promise<{ outcome: PasteOutcome; verified: boolean }>;
  /** The text now in the field last pasted into. */
  readPasted(options?: RequestOptions): Promise<string | undefined>;
  startMeeting(
    meeting: { meetingId: string; dir: string; deviceId?: string; live?: boolean },
    options?: RequestOptions): Promise<WireEventMap['meetingStarted']>;
  stopMeeting(options?: RequestOptions): Promise<WireEventMap['meetingStopped']>;
  getBrowserUrl(pid: number, options?: RequestOptions): Promise<string | undefined>;

  /** Fire-and-forget; false when no helper is running. The configuration is sent again after a restart. */
  setHotkeys(config: HotkeyConfig): boolean;
  startCapture(deviceId?: string): boolean;
  stopCapture(): boolean;
  playSound(sound: Sound): boolean;
  setMeetingLive(enabled: boolean): boolean;

  /** Any command with a fresh requestId; resolves with the first event that carries it. */
  request(type: string, members?: Record<string, unknown>,
    options?: RequestOptions & { answer?: string }): Promise<Record<string, unknown> & { type: string }>;
  /** Writes any message as one line, unchecked; false when no helper is running. */
  send(message: Record<string, unknown>): boolean;

  on<K extends keyof HelperEvents>(event: K, listener: (...args: HelperEvents[K]) => void): this;
  once<K extends keyof HelperEvents>(event: K, listener: (...args: HelperEvents[K]) => void): this;
  off<K extends keyof HelperEvents>(event: K, listener: (...args: HelperEvents[K]) => void): this;
  addListener<K extends keyof HelperEvents>(event: K, listener: (...args: HelperEvents[K]) => void): this;
  removeListener<K extends keyof HelperEvents>(event: K, listener: (...args: HelperEvents[K]) => void): this;
  emit<K extends keyof HelperEvents>(event: K, ...args: HelperEvents[K]): boolean;
}

export declare namespace wire {
  const enumerations: Readonly<Record<string, readonly string[]>>;
  const records: Readonly<Record<string, Readonly<Record<string, string>>>>;
  const commands: Readonly<Record<keyof WireCommandMap & string, Readonly<Record<string, string>>>>;
  const events: Readonly<Record<keyof WireEventMap & string, Readonly<Record<string, string>>>>;
  const protocolVersion: 1;
  function parseKind(kind: string): { kind: string; optional: boolean };
  function checkValue(kind: string, value: unknown, options?: { strict?: boolean }): string | null;
  function checkMembers(table: Record<string, string>, object: unknown, options?: { strict?: boolean }): string | null;
  function checkEvent(message: unknown, options?: { strict?: boolean }): string | null;
  function checkCommand(message: unknown): string | null;
}
