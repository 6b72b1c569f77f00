// Sets what the detector's models find beside what the hand, face and face mesh packages' own
// browser solutions find on the very same frames, clip by clip: on a first look at each frame, and
// with the hands (and the reference's face mesh) followed from frame to frame as in video, where a
// drift of the followed hand shows. The lips are the detector's outer lips outline against the
// same 20 points of the reference's face mesh.
//
//   node reference-check.mjs [--set DIR] [--only TEXT] [--labels mouth,near,noface] [--fps 4]
//                            [--frames 24] [--per-frame] [--modes first,track] [--other-probe PATH]
//                            [--probe PATH] [--models DIR]
//
// The browser solutions run on Chromium's software WebGL, about 1-6 s a frame on the build
// machines, so by default only the clips with hands in them and their first 6 s are used.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');

const { values } = parseArgs({
  options: {
    set: { type: 'string', default: join(here, 'set') },
    only: { type: 'string', default: '' },
    labels: { type: 'string', default: 'mouth,near,noface' },
    fps: { type: 'string', default: '4' },
    frames: { type: 'string', default: '24' },
    'per-frame': { type: 'boolean', default: false },
    modes: { type: 'string', default: 'first,track' },
    // Another build's probe, measured against the same reference frames (a "before" figure).
    'other-probe': { type: 'string', default: '' },
    // The probe and models measured, by default those of this checkout's build.
    probe: { type: 'string', default: join(root, 'build/detector/quelt-vision-probe') },
    models: { type: 'string', default: join(root, 'build/native/_up_/python/dist/quelt/models') },
  },
});
const { probe, models } = values;

function run(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  if (result.status !== 0) {
    throw new Error(
      `${basename(command)} ${args.join(' ')} failed (${result.status}): ${result.stderr.trim()}`,
    );
  }
  return result.stdout;
}

// The summary line compare.mjs ends with.
function compare(ours, ref, label) {
  const out = run('node', [
    join(here, 'compare.mjs'),
    ours,
    ref,
    '--label',
    label,
    ...(values['per-frame'] ? ['--per-frame'] : []),
  ]);
  const lines = out.trim().split('\n');
  if (values['per-frame']) console.log(lines.slice(0, -1).join('\n'));
  return JSON.parse(lines.at(-1));
}

const fmt = (x) => (x === null || x === undefined || Number.isNaN(x) ? '-' : Number(x).toFixed(2));

function describe(s) {
  return (
    `hands same ${s.framesSameHandCount}/${s.frames}, matched ${s.handsMatched} (ours ${s.handsOurs}, ref ${s.handsRef}), ` +
    `landmarks ${fmt(s.landmarkPx?.mean)}/${fmt(s.landmarkPx?.max)} px, tips ${fmt(s.fingertipPx?.mean)}/${fmt(s.fingertipPx?.max)} px, ` +
    `faces both ${s.faceFrames.both} (only ours ${s.faceFrames.onlyOurs}, only ref ${s.faceFrames.onlyRef}), ` +
    `mouth ${fmt(s.mouthPx?.mean)}/${fmt(s.mouthPx?.max)} px, ` +
    `lips both ${s.lipsFrames.both} (only ours ${s.lipsFrames.onlyOurs}, only ref ${s.lipsFrames.onlyRef}) ` +
    `${fmt(s.lipsPx?.mean)}/${fmt(s.lipsPx?.max)} px, ` +
    `${fmt(s.lipsPercentOfFaceHeight?.mean)}/${fmt(s.lipsPercentOfFaceHeight?.max)} % of face height`
  );
}

if (!existsSync(probe)) {
  console.error(`No probe at ${probe}: run ./x build first`);
  process.exit(2);
}
const labels = values.labels.split(',');
const clips = JSON.parse(readFileSync(join(values.set, 'manifest.json'), 'utf8')).filter(
  (c) => labels.includes(c.label) && c.clip.includes(values.only),
);
const modes = values.modes.split(',');
const probes = [['', probe], ...(values['other-probe'] ? [['other ', values['other-probe']]] : [])];
const totals = new Map();
// The clips as taken, the composites (a real hand pasted on a real portrait) and the "farther"
// clips (the scene shrunk on a larger frame), counted apart for the lips: the reference has only
// its short-range face detector, so on the farther clips it may miss a face the detector's
// full-range one finds.
const kindOf = (clip) =>
  clip.composite ? 'composites' : clip.farther ? 'farther' : 'real footage';
const lipsTotals = new Map();
for (const clip of clips) {
  const work = mkdtempSync(join(tmpdir(), 'quelt-reference-'));
  try {
    const video = join(values.set, clip.clip);
    const common = [
      '--models',
      models,
      '--video',
      video,
      '--fps',
      values.fps,
      '--max-frames',
      values.frames,
    ];
    // The frames both sides look at, as the probe decodes them.
    const frames = join(work, 'frames');
    run(probe, [...common, '--mode', 'first', '--frames-out', frames]);
    for (const mode of modes) {
      const ref = join(work, `ref-${mode}.jsonl`);
      run('node', [
        join(here, 'reference.mjs'),
        '--frames',
        frames,
        '--mode',
        mode,
        '--out',
        ref,
        '--min-detection',
        '0.6',
      ]);
      for (const [who, program] of probes) {
        const ours = join(work, `ours-${mode}.jsonl`);
        writeFileSync(ours, run(program, [...common, '--mode', mode]));
        const summary = compare(ours, ref, `${who}${basename(clip.clip)} ${mode}`);
        const key = `${who}${mode}`;
        totals.set(key, [...(totals.get(key) ?? []), summary]);
        const kindKey = `${key} lips, ${kindOf(clip)}`;
        lipsTotals.set(kindKey, [...(lipsTotals.get(kindKey) ?? []), summary]);
        console.log(
          `${clip.label.padEnd(7)} ${basename(clip.clip).padEnd(30)} ${key.padEnd(11)} ${describe(summary)}`,
        );
      }
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// Over all clips: frames with the same hand count, and the landmark and fingertip distances
// averaged over the matched hands of every clip.
for (const [key, list] of totals) {
  const sum = (f) => list.reduce((a, s) => a + (f(s) ?? 0), 0);
  const matched = sum((s) => s.handsMatched);
  const weighted = (field) =>
    matched ? sum((s) => (s[field]?.mean ?? 0) * s.handsMatched) / matched : NaN;
  const max = (field) => Math.max(0, ...list.map((s) => s[field]?.max ?? 0));
  console.log(
    `${key}: ${list.length} clips, hands same on ${sum((s) => s.framesSameHandCount)} of ${sum((s) => s.frames)} frames, ` +
      `${matched} hands matched, landmarks ${fmt(weighted('landmarkPx'))} px (max ${fmt(max('landmarkPx'))}), ` +
      `fingertips ${fmt(weighted('fingertipPx'))} px (max ${fmt(max('fingertipPx'))}), ` +
      `faces on ${sum((s) => s.faceFrames.both)} of ${sum((s) => s.frames)} frames in both`,
  );
}

// The lips over the clips of each kind: frames where both, or only one side, found them, and the
// point distances averaged over every point compared.
for (const [key, list] of [...lipsTotals].sort(([a], [b]) => a.localeCompare(b))) {
  const sum = (f) => list.reduce((a, s) => a + (f(s) ?? 0), 0);
  const both = sum((s) => s.lipsFrames.both);
  const weighted = (field) =>
    both ? sum((s) => (s[field]?.mean ?? 0) * s.lipsFrames.both) / both : NaN;
  const max = (field) => (both ? Math.max(...list.map((s) => s[field]?.max ?? 0)) : NaN);
  console.log(
    `${key}: ${list.length} clips, lips on ${both} of ${sum((s) => s.frames)} frames in both ` +
      `(only ours ${sum((s) => s.lipsFrames.onlyOurs)}, only ref ${sum((s) => s.lipsFrames.onlyRef)}), ` +
      `${fmt(weighted('lipsPx'))} px (max ${fmt(max('lipsPx'))}), ` +
      `${fmt(weighted('lipsPercentOfFaceHeight'))} % of the face height (max ${fmt(max('lipsPercentOfFaceHeight'))})`,
  );
}
