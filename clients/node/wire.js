// The wire forms of the helper's protocol, as data: every command and event with its members, the
// records they carry and the enumerations. The client encodes and checks messages with these tables,
// index.d.ts declares the same forms for TypeScript, and the tests hold both against the helper binary.
//
// A member's kind is one of "string", "integer", "int32", "number", "boolean", an enumeration or record
// name from the tables below, or such a kind followed by "[]" for an array. A trailing "?" marks a
// member that may be left out (and is never written as null).

export const enumerations = Object.freeze({
  PermissionKind: ['microphone', 'accessibility', 'inputMonitoring'],
  Sound: ['start', 'stop', 'error'],
  PermissionState: ['granted', 'denied', 'notDetermined'],
  HotkeyAction: [
    'pttDown', 'pttUp', 'handsFreeStart', 'handsFreeStop', 'commandDown', 'commandUp', 'promptDown',
    'promptUp', 'cancel',
  ],
  PasteOutcome: ['pasted', 'typed', 'clipboardOnly', 'blocked', 'failed'],
  CaptureStopReason: ['requested', 'deviceLost', 'error'],
  MeetingChannel: ['mic', 'system'],
  MeetingSystemAudio: ['ok', 'denied', 'unsupported', 'failed'],
  MeetingStopReason: ['requested', 'error', 'shutdown'],
});

export const records = Object.freeze({
  HotkeyConfig: {
    pushToTalk: 'string?', handsFreeDoubleTap: 'boolean?', command: 'string?', prompt: 'string?',
    minHoldMs: 'integer?',
  },
  AppContext: {
    bundleId: 'string', appName: 'string', url: 'string?', elementRole: 'string?', textBefore: 'string?',
    selectedText: 'string?', isSecureField: 'boolean', secureInputActive: 'boolean',
  },
  InputDevice: { id: 'string', name: 'string', isDefault: 'boolean' },
  MeetingFile: { channel: 'MeetingChannel', path: 'string', bytes: 'integer', contentType: 'string' },
  MicUser: { bundleId: 'string', pid: 'int32', name: 'string' },
});

// Host to helper, in the order the helper matches a received type.
export const commands = Object.freeze({
  ping: { requestId: 'string' },
  getPermissions: { requestId: 'string' },
  requestPermission: { requestId: 'string', kind: 'PermissionKind' },
  setHotkeys: { config: 'HotkeyConfig' },
  startCapture: { deviceId: 'string?' },
  stopCapture: {},
  listInputDevices: { requestId: 'string' },
  getContext: { requestId: 'string' },
  paste: { requestId: 'string', text: 'string' },
  readPasted: { requestId: 'string' },
  playSound: { sound: 'Sound' },
  startMeeting: {
    requestId: 'string', meetingId: 'string', dir: 'string', deviceId: 'string?', live: 'boolean?',
  },
  setMeetingLive: { enabled: 'boolean' },
  stopMeeting: { requestId: 'string' },
  getBrowserUrl: { requestId: 'string', pid: 'int32' },
  shutdown: {},
});

// Helper to host.
export const events = Object.freeze({
  ready: { protocolVersion: 'integer', helperVersion: 'string' },
  pong: { requestId: 'string' },
  permissions: {
    requestId: 'string?', microphone: 'PermissionState', accessibility: 'PermissionState',
    inputMonitoring: 'PermissionState',
  },
  hotkey: { action: 'HotkeyAction', atMs: 'number' },
  captureStarted: { sampleRate: 'integer', deviceName: 'string' },
  audio: { seq: 'integer', data: 'string' },
  audioLevel: { level: 'number' },
  captureStopped: { reason: 'CaptureStopReason' },
  inputDevices: { requestId: 'string', devices: 'InputDevice[]' },
  context: { requestId: 'string', context: 'AppContext' },
  pasteResult: { requestId: 'string', outcome: 'PasteOutcome', verified: 'boolean' },
  pastedField: { requestId: 'string', text: 'string?' },
  meetingStarted: {
    requestId: 'string', meetingId: 'string', micDeviceName: 'string', system: 'MeetingSystemAudio',
    systemMessage: 'string?',
  },
  meetingAudio: { channel: 'MeetingChannel', seq: 'integer', startMs: 'integer', data: 'string' },
  meetingLevel: { mic: 'number', system: 'number' },
  meetingStopped: {
    requestId: 'string?', meetingId: 'string', reason: 'MeetingStopReason', durationMs: 'integer',
    files: 'MeetingFile[]',
  },
  micUsers: { apps: 'MicUser[]' },
  browserUrl: { requestId: 'string', url: 'string?' },
  error: { requestId: 'string?', code: 'string', message: 'string' },
});

export const protocolVersion = 1;

// The member's kind without the optional mark, and whether it may be left out.
export function parseKind(kind) {
  return kind.endsWith('?') ? { kind: kind.slice(0, -1), optional: true } : { kind, optional: false };
}

// Why `value` is not of `kind`, or null when it is. `strict` also refuses members that a record does
// not name.
export function checkValue(kind, value, { strict = false } = {}, path = 'value') {
  if (kind.endsWith('[]')) {
    if (!Array.isArray(value)) return `${path} is not an array`;
    for (let i = 0; i < value.length; i++) {
      const problem = checkValue(kind.slice(0, -2), value[i], { strict }, `${path}[${i}]`);
      if (problem) return problem;
    }
    return null;
  }
  switch (kind) {
    case 'string':
      return typeof value === 'string' ? null : `${path} is not a string`;
    case 'boolean':
      return typeof value === 'boolean' ? null : `${path} is not a boolean`;
    case 'number':
      return typeof value === 'number' && Number.isFinite(value) ? null : `${path} is not a number`;
    case 'integer':
      return Number.isSafeInteger(value) ? null : `${path} is not an integer`;
    case 'int32':
      return Number.isInteger(value) && value >= -2147483648 && value <= 2147483647
        ? null
        : `${path} is not a 32-bit integer`;
  }
  if (Object.hasOwn(enumerations, kind)) {
    return enumerations[kind].includes(value) ? null : `${path} is not one of ${enumerations[kind].join(', ')}`;
  }
  if (Object.hasOwn(records, kind)) return checkMembers(records[kind], value, { strict }, path);
  throw new Error(`unknown kind ${kind}`);
}

// Why `object` does not have the members of `table`, or null when it has.
export function checkMembers(table, object, { strict = false } = {}, path = 'value') {
  if (object === null || typeof object !== 'object' || Array.isArray(object)) return `${path} is not an object`;
  for (const [name, declared] of Object.entries(table)) {
    const { kind, optional } = parseKind(declared);
    const value = object[name];
    if (value === undefined || value === null) {
      if (optional && (value === undefined || !strict)) continue;
      return value === null && optional ? `${path}.${name} is null` : `${path}.${name} is missing`;
    }
    const problem = checkValue(kind, value, { strict }, `${path}.${name}`);
    if (problem) return problem;
  }
  if (strict) {
    for (const name of Object.keys(object)) {
      if (!Object.hasOwn(table, name)) return `${path}.${name} is not a member`;
    }
  }
  return null;
}

// Why `message` is not a well-formed event, or null when it is. Without `strict`, members the client
// does not know are tolerated, so that a newer helper's additions pass.
export function checkEvent(message, { strict = false } = {}) {
  if (message === null || typeof message !== 'object' || typeof message.type !== 'string') {
    return 'the event has no type';
  }
  const table = events[message.type];
  if (!table) return `unknown event type '${message.type}'`;
  return checkMembers({ type: 'string', ...table }, message, { strict }, message.type);
}

// Why `message` is not a well-formed command, or null when it is.
export function checkCommand(message) {
  const table = commands[message?.type];
  if (!table) return `unknown command type '${message?.type}'`;
  return checkMembers({ type: 'string', ...table }, message, { strict: true }, message.type);
}
