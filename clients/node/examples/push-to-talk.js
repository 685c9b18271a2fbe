#!/usr/bin/env node
// Push-to-talk dictation: hold the hotkey, speak, release. The dictation is written as a 16 kHz mono WAV
// file, and then a sentence is pasted into the field that has keyboard focus.
//
//   node examples/push-to-talk.js [OUT.wav] [SENTENCE]
//
// The hotkey is the right Alt key unless TOLVA_PTT names another (e.g. "ctrl+shift"); the helper is
// $TOLVA_HELPER_BINARY or the repository's build/tolva-helper. Set TOLVA_REPEAT=1 to keep dictating
// (each dictation overwrites the file) until Ctrl-C.

import { writeFileSync } from 'node:fs';

import { TolvaHelper } from '../index.js';

const out = process.argv[2] ?? 'dictation.wav';
const sentence = process.argv[3] ?? 'This sentence was pasted by the push-to-talk example.';
const hotkey = process.env.TOLVA_PTT ?? 'rightAlt';
const repeat = process.env.TOLVA_REPEAT === '1';

// A RIFF/WAVE file of 16-bit PCM samples.
function wav(samples, sampleRate, channels = 1) {
  const data = samples.length * 2;
  const file = Buffer.alloc(44 + data);
  file.write('RIFF', 0, 'ascii');
  file.writeUInt32LE(36 + data, 4);
  file.write('WAVE', 8, 'ascii');
  file.write('fmt ', 12, 'ascii');
  file.writeUInt32LE(16, 16);
  file.writeUInt16LE(1, 20);
  file.writeUInt16LE(channels, 22);
  file.writeUInt32LE(sampleRate, 24);
  file.writeUInt32LE(sampleRate * channels * 2, 28);
  file.writeUInt16LE(channels * 2, 32);
  file.writeUInt16LE(16, 34);
  file.write('data', 36, 'ascii');
  file.writeUInt32LE(data, 40);
  for (let i = 0; i < samples.length; i++) file.writeInt16LE(samples[i], 44 + 2 * i);
  return file;
}

const helper = new TolvaHelper();
helper.on('log', ({ line }) => console.error(line));
helper.on('helperError', ({ code, message }) => console.error(`helper error ${code}: ${message}`));
helper.on('exit', ({ code, signal, expected, restartInMs }) => {
  if (!expected) console.error(`the helper died (${signal ?? `exit code ${code}`}), restart in ${restartInMs} ms`);
});

let frames = [];
let sampleRate = 16000;
helper.on('hotkey', ({ action }) => {
  if (action === 'pttDown') {
    frames = [];
    helper.startCapture();
  } else if (action === 'pttUp') {
    helper.stopCapture();
  }
});
helper.on('captureStarted', (e) => {
  sampleRate = e.sampleRate;
  console.log(`recording from ${e.deviceName}`);
});
helper.on('audio', ({ samples }) => frames.push(samples));
helper.on('captureStopped', async ({ reason }) => {
  const length = frames.reduce((n, f) => n + f.length, 0);
  if (length === 0) return; // a stop without a dictation, e.g. after a tap too short to count
  const samples = new Int16Array(length);
  let at = 0;
  for (const frame of frames) {
    samples.set(frame, at);
    at += frame.length;
  }
  frames = [];
  writeFileSync(out, wav(samples, sampleRate));
  console.log(`wrote ${out}: ${(length / sampleRate).toFixed(2)} s (${reason})`);
  try {
    const { outcome, verified } = await helper.paste(sentence);
    console.log(`paste: ${outcome}${verified ? ', verified' : ''}`);
  } catch (error) {
    console.log(`paste failed: ${error.code}: ${error.message}`);
  }
  if (!repeat) await shutdown();
});

async function shutdown() {
  await helper.close();
  process.exit(0);
}
process.on('SIGINT', shutdown);
process.on('SIGTERM', shutdown);

await helper.start();
helper.setHotkeys({ pushToTalk: hotkey, handsFreeDoubleTap: false });
await helper.ping(); // the configuration is in force once the ping is answered
console.log(`ready: hold ${hotkey} and speak, release to stop`);
