// The push-to-talk example on the headless desktop: a held right Alt key records the virtual
// microphone into a WAV file, and a sentence is pasted into the focused GTK field (or, while this
// helper answers paste with "notImplemented", the example says so).

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { createInterface } from 'node:readline';

import { binary, onDesktop, xkeys } from './support.js';

const example = fileURLToPath(new URL('../examples/push-to-talk.js', import.meta.url));
const textWindow = fileURLToPath(new URL('../../../tests/integration/apps/text_window.py', import.meta.url));

// The lines a child prints, and a way to wait for one.
function lines(child) {
  const seen = [];
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    seen.push(line);
    for (const w of [...waiting]) {
      if (w.match.test(line)) {
        waiting.splice(waiting.indexOf(w), 1);
        w.resolve(line);
      }
    }
  });
  return {
    seen,
    next: (match) => new Promise((resolve) => {
      const old = seen.find((line) => match.test(line));
      if (old) resolve(old);
      else waiting.push({ match, resolve });
    }),
  };
}

test('push-to-talk records a WAV file and pastes a sentence', { skip: onDesktop ? false : 'needs the headless desktop (scripts/desktop-session)', timeout: 60000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tolva-example-'));
  const window = spawn(textWindow, ['entry'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const field = lines(window);
  let run;
  try {
    await field.next(/^ready$/);
    const out = join(dir, 'dictation.wav');
    const sentence = 'Pasted by the example.';
    run = spawn(process.execPath, [example, out, sentence],
      { env: { ...process.env, TOLVA_HELPER_BINARY: binary }, stdio: ['ignore', 'pipe', 'inherit'] });
    const printed = lines(run);
    const exited = new Promise((resolve) => run.on('exit', resolve));
    await printed.next(/^ready: hold rightAlt/);

    const tone = spawnSync('sh', ['-c',
      'sox -q -n -t raw -r 48000 -c 1 -e floating-point -b 32 - synth 2 sine 440 gain -6 | ' +
      'pacat -p -d micsink --rate=48000 --channels=1 --format=float32le --raw --latency-msec=20 & ' +
      `${xkeys} 200 +108 1200 -108`]);
    assert.equal(tone.status, 0);
    assert.equal(await exited, 0, printed.seen.join('\n'));

    const file = readFileSync(out);
    assert.equal(file.toString('ascii', 0, 4), 'RIFF');
    assert.equal(file.toString('ascii', 8, 16), 'WAVEfmt ');
    assert.deepEqual([file.readUInt16LE(20), file.readUInt16LE(22), file.readUInt32LE(24), file.readUInt16LE(34)],
      [1, 1, 16000, 16], 'PCM, mono, 16 kHz, 16 bits');
    const seconds = file.readUInt32LE(40) / 2 / 16000;
    assert.equal(file.length, 44 + file.readUInt32LE(40));
    assert.ok(seconds > 0.8 && seconds < 2.5, `${seconds} s for a hold of 1.2 s`);
    let loudest = 0;
    for (let i = 44; i < file.length; i += 2) loudest = Math.max(loudest, Math.abs(file.readInt16LE(i)));
    assert.ok(loudest > 8000, `the tone is in the file (loudest sample ${loudest})`);

    const paste = printed.seen.find((line) => line.startsWith('paste'));
    if (paste === 'paste failed: notImplemented: \'paste\' is not available in this build') return;
    assert.match(paste, /^paste: (pasted|typed)/);
    await field.next(new RegExp(`^text .*${sentence.replace('.', '\\.')}`));
  } finally {
    run?.kill();
    window.kill();
    rmSync(dir, { recursive: true, force: true });
  }
});
