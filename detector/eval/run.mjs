// Plays the evaluation set to the real detector and says, clip by clip, whether it fired.
//
//   node run.mjs [--detector PATH] [--set DIR] [--only TEXT] [--jobs N] [--traces DIR]
//                [--variants dark,tilt,smaller,cutoff,closer,faster] [--probe PATH]
//
// Each clip goes to the detector as its camera (QUELT_DETECTOR_VIDEO), silent, with a throwaway
// home so that nothing reaches the user's detection log. A "mouth" clip is caught when the
// detector records at least one detection; a clip of any other label is a false alarm when it
// records one. The per-look trace of each run goes to --traces when given.
//
// Real video clips ("video": true) are counted apart from the stills. Where a video clip labels
// its bites ("bites": [[start_s, end_s], ...]), each bite is caught when a detection's time (the
// look that fired, from the trace) falls within it (see bite-count.mjs for the tolerance), and a
// detection outside every bite is a false alarm. The long clip of ordinary activity ("long": true)
// gives false alarms per hour of footage.
//
// --variants plays, instead of the set, its real "mouth", "near" and "noface" clips as a poorer
// camera or a tilted head gives them, made with ffmpeg into a temporary folder: "dark" (darker,
// flatter and noisier), "tilt" (the whole picture turned by 12 degrees), "smaller" (the scene
// shrunk to a quarter of the width on a plain wall, a person standing well back: the face and hands
// a quarter of their size) and "cutoff" (the top of the picture cut away between the eyes and the
// nose, as a person leaning in close to the camera is seen: the eyes out of the picture, nose,
// mouth and chin in it), "closer" (a window about the face three face widths across, as a person
// sitting at a desk close to the camera is seen) and "faster" (real video played 1.25 times as
// fast, its bites' and touches' times with it: a 0.8 s contact becomes 0.64 s; stills are left
// out). The cut and the closer window are placed from the face the models find on the clip's
// first frames (quelt-vision-probe, --probe); a clip with no face there loses its top third, or
// is seen through the middle half of the picture.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, copyFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { countBites, perHour } from './bite-count.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');

function options(argv) {
  const o = {
    detector: join(root, 'build/native/_up_/python/dist/quelt/quelt'),
    set: join(here, 'set'),
    only: '',
    jobs: 4,
    traces: '',
    variants: '',
    probe: join(root, 'build/detector/quelt-vision-probe'),
  };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in o) || argv[i + 1] === undefined) {
      console.error(
        'usage: node run.mjs [--detector PATH] [--set DIR] [--only TEXT] [--jobs N] [--traces DIR] [--variants dark,tilt,smaller,cutoff,closer,faster] [--probe PATH]',
      );
      process.exit(2);
    }
    o[key] = key === 'jobs' ? Number(argv[i + 1]) : argv[i + 1];
  }
  return o;
}

// Manifest entries name their clip relative to the set's folder.
const clipPath = (o, clip) => clip.file ?? join(o.set, clip.clip);

// How much faster the "faster" variant plays, and the variants only real video has.
const kFaster = 1.25;
const kVideoOnly = new Set(['faster']);

const kVariantFilters = {
  dark: 'eq=brightness=-0.18:contrast=0.8,noise=alls=10:allf=t',
  tilt: 'rotate=12*PI/180:fillcolor=gray',
  smaller: 'scale=trunc(iw/8)*2:-2,pad=iw*4:ih*4:(ow-iw)/2:(oh-ih)/3:color=0x808890',
  cutoff: (o, clip) => {
    const top = cutoffShare(o, clip);
    return `crop=iw:trunc(ih*${(1 - top).toFixed(3)}/2)*2:0:ih*${top.toFixed(3)}`;
  },
  closer: (o, clip) => {
    const [x, y, w, h] = closerWindow(o, clip);
    return `crop=${w}:${h}:${x}:${y},scale=320:240:flags=bicubic`;
  },
  faster: `setpts=PTS/${kFaster},fps=10`,
};

// The first firm face the models find in the clip's first 3 s, with the frame's size.
function firstFace(o, clip) {
  if (!existsSync(o.probe)) {
    console.error(
      `No probe at ${o.probe}: build quelt_vision_probe for the "cutoff" and "closer" variants`,
    );
    process.exit(2);
  }
  const models = join(dirname(o.detector), 'models');
  const probed = spawnSync(
    o.probe,
    [
      '--models',
      models,
      '--video',
      clipPath(o, clip),
      '--mode',
      'first',
      '--fps',
      '2',
      '--max-frames',
      '6',
    ],
    { encoding: 'utf8' },
  );
  const frames = probed.stdout
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
  for (const frame of frames) {
    const face = frame.faces?.[0];
    if (face && face.score >= 0.7) return { frame, face };
  }
  return { frame: frames[0] ?? null, face: null };
}

// The share of the picture's height above a line 0.6 of the way from the lower eye to the nose
// of the first face the models find in the clip's first 3 s (the mouth kept at least a tenth of
// the face's height below the line), or a third where none is found.
function cutoffShare(o, clip) {
  const { frame, face } = firstFace(o, clip);
  if (!face) return 1 / 3;
  const [right, left, nose, mouth] = face.keypoints;
  const eyes = Math.max(right[1], left[1]);
  const cut = Math.min(eyes + 0.6 * (nose[1] - eyes), mouth[1] - 0.1 * face.box[3]);
  return Math.min(0.9, Math.max(0.05, cut / frame.height));
}

// A 4:3 window three face widths across, the face's middle a third of the way down it, kept
// inside the picture (even sizes, for the encoder); the middle half of the picture without a
// face.
function closerWindow(o, clip) {
  const { frame, face } = firstFace(o, clip);
  const even = (v) => Math.max(2, Math.floor(v / 2) * 2);
  if (!frame) return [0, 0, 320, 240];
  const [fw, fh] = [frame.width, frame.height];
  const w = even(Math.min(fw, (4 / 3) * fh, face ? 3 * face.box[2] : fw / 2));
  const h = even((w * 3) / 4);
  const cx = face ? face.box[0] + face.box[2] / 2 : fw / 2;
  const cy = face ? face.box[1] + face.box[3] / 2 : fh / 2;
  const x = even(Math.min(Math.max(0, cx - w / 2), fw - w));
  const y = even(Math.min(Math.max(0, cy - h / 3), fh - h));
  return [x, y, w, h];
}

// The variants of the real clips among `manifest`, made in `dir`.
function makeVariants(o, manifest, names, dir) {
  const made = [];
  for (const name of names) {
    if (!(name in kVariantFilters)) {
      console.error(`No variant "${name}": there are ${Object.keys(kVariantFilters).join(', ')}`);
      process.exit(2);
    }
    for (const clip of manifest) {
      if (
        clip.composite ||
        clip.farther ||
        clip.long ||
        !['mouth', 'near', 'noface'].includes(clip.label) ||
        (kVideoOnly.has(name) && !clip.video)
      )
        continue;
      const file = join(dir, basename(clip.clip).replace(/\.webm$/, `-${name}.webm`));
      const filter = kVariantFilters[name];
      const args = [
        '-loglevel',
        'error',
        '-y',
        '-i',
        clipPath(o, clip),
        '-vf',
        typeof filter === 'function' ? filter(o, clip) : filter,
      ];
      const encoded = spawnSync('ffmpeg', [...args, '-c:v', 'libvpx', '-b:v', '600k', file], {
        encoding: 'utf8',
      });
      if (encoded.status !== 0) {
        console.error(`ffmpeg could not make ${file}: ${encoded.stderr.trim()}`);
        process.exit(1);
      }
      const retimed = (ranges) =>
        name === 'faster' && ranges
          ? ranges.map((r) => r.map((t) => Math.round((t / kFaster) * 100) / 100))
          : ranges;
      made.push({
        ...clip,
        clip: basename(file),
        file,
        variant: name,
        bites: retimed(clip.bites),
        touches: retimed(clip.touches),
      });
    }
  }
  return made;
}

function runClip(o, clip) {
  const home = mkdtempSync(join(tmpdir(), 'quelt-eval-'));
  const trace = join(home, 'trace.jsonl');
  return new Promise((done) => {
    const child = spawn(o.detector, ['--alert', 'silent', '--volume', '0'], {
      env: {
        ...process.env,
        HOME: home,
        QUELT_DETECTOR_VIDEO: clipPath(o, clip),
        QUELT_DETECTOR_TRACE: trace,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    // A short clip that has not ended in two minutes is stuck; the long clip plays for minutes.
    const timer = setTimeout(() => child.kill('SIGKILL'), clip.long ? 1_800_000 : 120_000);
    child.on('close', (code) => {
      clearTimeout(timer);
      const looks = existsSync(trace)
        ? readFileSync(trace, 'utf8')
            .split('\n')
            .filter(Boolean)
            .map((l) => JSON.parse(l))
        : [];
      if (o.traces) {
        mkdirSync(o.traces, { recursive: true });
        if (existsSync(trace))
          copyFileSync(trace, join(o.traces, basename(clip.clip).replace(/\.[^.]+$/, '.jsonl')));
      }
      rmSync(home, { recursive: true, force: true });
      // The trace's "ms" is the look's time since the clip's first frame, so it is clip time.
      const detectionTimes = looks.filter((l) => l.detected).map((l) => l.ms / 1000);
      const watchedS = looks.length ? looks[looks.length - 1].ms / 1000 : 0;
      done({
        clip,
        code,
        detections: (out.match(/^Detection recorded:/gm) ?? []).length,
        detectionTimes,
        watchedS,
        bites: clip.bites ? countBites(clip.bites, detectionTimes, clip.touches ?? []) : null,
        error: (out.match(/^Detector error: .*$/m) ?? [''])[0],
        looks: looks.filter((l) => l.looked).length,
        withHands: looks.filter((l) => l.hands.length > 0).length,
        trusted: looks.filter((l) => l.face?.verdict === 'trusted').length,
        rejected: [
          ...new Set(looks.map((l) => l.face?.verdict).filter((v) => v && v !== 'trusted')),
        ],
        atMouth: looks.filter((l) => l.atMouth).length,
      });
    });
  });
}

async function main() {
  const o = options(process.argv.slice(2));
  if (!existsSync(o.detector)) {
    console.error(`No detector at ${o.detector}: run ./x build first`);
    process.exit(2);
  }
  let manifest = JSON.parse(readFileSync(join(o.set, 'manifest.json'), 'utf8')).filter((c) =>
    c.clip.includes(o.only),
  );
  const variantsDir = o.variants ? mkdtempSync(join(tmpdir(), 'quelt-eval-variants-')) : '';
  if (o.variants) manifest = makeVariants(o, manifest, o.variants.split(','), variantsDir);
  const results = new Array(manifest.length);
  let next = 0;
  const worker = async () => {
    while (next < manifest.length) {
      const i = next++;
      results[i] = await runClip(o, manifest[i]);
      const r = results[i];
      const fired = r.detections > 0;
      let verdict =
        r.clip.label === 'mouth' ? (fired ? 'caught' : 'MISSED') : fired ? 'FALSE ALARM' : 'quiet';
      if (r.bites && r.clip.bites.length) {
        const b = r.bites;
        verdict = b.missed.length ? 'MISSED' : b.falseAlarms.length ? 'FALSE ALARM' : 'caught';
      }
      const at = (list) => list.map((t) => t.toFixed(1)).join(', ');
      const biteNote =
        r.bites && r.clip.bites.length
          ? `  bites caught ${r.bites.caught.length} of ${r.clip.bites.length}` +
            (r.bites.missed.length
              ? ` (missed ${r.bites.missed.map(([a, e]) => `${a}-${e} s`).join(', ')})`
              : '') +
            (r.bites.falseAlarms.length ? `, outside any bite at ${at(r.bites.falseAlarms)} s` : '')
          : r.detectionTimes.length && r.clip.video
            ? `  at ${at(r.detectionTimes)} s`
            : '';
      console.log(
        `${r.clip.label.padEnd(7)} ${basename(r.clip.clip).padEnd(30)} ${verdict.padEnd(11)} detections ${r.detections}` +
          `  looks ${r.looks}, hands in ${r.withHands}, trusted face ${r.trusted}, at mouth ${r.atMouth}` +
          (r.rejected.length ? `, faces refused: ${r.rejected.join(', ')}` : '') +
          biteNote +
          (r.code !== 0 ? `  exit ${r.code} ${r.error}` : ''),
      );
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, o.jobs) }, worker));

  // Composites (a real hand pasted on a real portrait) stand in where real footage is scarce, and
  // the "farther" clips are real clips again with the scene shrunk on a larger frame; each kind is
  // counted apart from the real footage as it was taken.
  // Real video is counted apart from the stills, and the long clip apart from both.
  const kindOf = (clip) =>
    clip.variant ??
    (clip.composite
      ? 'composites'
      : clip.farther
        ? 'farther'
        : clip.long
          ? 'long'
          : clip.video
            ? 'video'
            : 'real');
  const kinds = {
    real: 'real stills',
    video: 'real video',
    farther: 'farther',
    composites: 'composites',
    dark: 'darker',
    tilt: 'tilted',
    smaller: 'smaller',
    cutoff: 'cut off',
    closer: 'closer',
    faster: 'faster',
  };
  const byLabel = (label, kind) =>
    results.filter((r) => r.clip.label === label && kindOf(r.clip) === kind);
  // A clip whose bites are labelled is caught when one of its bites is; any other clip fires when
  // it records a detection.
  const fired = (list) =>
    list.filter((r) => (r.clip.bites?.length ? r.bites.caught.length > 0 : r.detections > 0))
      .length;
  const summary = {};
  console.log('');
  for (const [kind, title] of Object.entries(kinds)) {
    const mouth = byLabel('mouth', kind);
    const others = ['near', 'away', 'noface'].flatMap((label) => byLabel(label, kind));
    if (!mouth.length && !others.length) continue;
    const parts = ['near', 'away', 'noface']
      .map((label) => [label, byLabel(label, kind)])
      .filter(([, list]) => list.length)
      .map(([label, list]) => `${label} ${fired(list)} of ${list.length}`);
    console.log(
      `${title.padEnd(12)}: at the mouth caught ${fired(mouth)} of ${mouth.length}; ` +
        `false alarms ${fired(others)} of ${others.length} (${parts.join(', ')})`,
    );
    summary[kind] = {
      mouthCaught: fired(mouth),
      mouthClips: mouth.length,
      falseAlarms: fired(others),
      otherClips: others.length,
    };
  }
  // Bites on the video clips, one by one, and false alarms on every video clip by detection.
  const video = results.filter((r) => kindOf(r.clip) === 'video');
  if (video.length) {
    const bites = video.flatMap((r) => r.clip.bites ?? []).length;
    const caught = video.reduce((n, r) => n + (r.bites?.caught.length ?? 0), 0);
    const outside = video.reduce(
      (n, r) => n + (r.bites ? r.bites.falseAlarms.length : r.detections),
      0,
    );
    const seconds = video.reduce((n, r) => n + r.watchedS, 0);
    console.log(
      `${'video bites'.padEnd(12)}: caught ${caught} of ${bites} bites in ${video.filter((r) => r.clip.bites?.length).length} clips; ` +
        `${outside} detections outside any bite over ${video.length} clips (${seconds.toFixed(0)} s)`,
    );
    const touches = video.flatMap((r) => r.clip.touches ?? []).length;
    const touchesFired = video.reduce((n, r) => n + (r.bites?.touchesFired.length ?? 0), 0);
    if (touches) {
      console.log(
        `${'short touch'.padEnd(12)}: fired on ${touchesFired} of ${touches} fingertip touches at the lips too short to be a bite (counted as false alarms above)`,
      );
    }
    summary.videoBites = {
      caught,
      bites,
      falseAlarms: outside,
      touchesFired,
      touches,
      seconds: Math.round(seconds),
    };
  }
  const long = results.filter((r) => kindOf(r.clip) === 'long');
  if (long.length) {
    const seconds = long.reduce((n, r) => n + r.watchedS, 0);
    const alarms = long.reduce(
      (n, r) => n + (r.bites ? r.bites.falseAlarms.length : r.detections),
      0,
    );
    const rate = perHour(alarms, seconds);
    console.log(
      `${'long clip'.padEnd(12)}: ${alarms} false alarms in ${(seconds / 60).toFixed(1)} min of ordinary activity` +
        (rate === null ? '' : ` = ${rate.toFixed(1)} per hour`),
    );
    summary.long = { falseAlarms: alarms, seconds: Math.round(seconds), perHour: rate };
  }
  summary.failedRuns = results.filter((r) => r.code !== 0).length;
  if (variantsDir) rmSync(variantsDir, { recursive: true, force: true });
  console.log(JSON.stringify(summary));
  process.exit(results.some((r) => r.code !== 0) ? 1 : 0);
}

main();
