// Plays the evaluation set to the real detector and says, clip by clip, whether it fired.
//
//   node run.mjs [--detector PATH] [--set DIR] [--only TEXT] [--jobs N] [--traces DIR] [--variants dark,tilt]
//
// Each clip goes to the detector as its camera (QUELT_DETECTOR_VIDEO), silent, with a throwaway
// home so that nothing reaches the user's detection log. A "mouth" clip is caught when the
// detector records at least one detection; a clip of any other label is a false alarm when it
// records one. The per-look trace of each run goes to --traces when given.
//
// --variants plays, instead of the set, its real "mouth", "near" and "noface" clips as a poorer
// camera or a tilted head gives them, made with ffmpeg into a temporary folder: "dark" (darker,
// flatter and noisier) and "tilt" (the whole picture turned by 12 degrees).
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, copyFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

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
  };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in o) || argv[i + 1] === undefined) {
      console.error(
        'usage: node run.mjs [--detector PATH] [--set DIR] [--only TEXT] [--jobs N] [--traces DIR] [--variants dark,tilt]',
      );
      process.exit(2);
    }
    o[key] = key === 'jobs' ? Number(argv[i + 1]) : argv[i + 1];
  }
  return o;
}

// Manifest entries name their clip relative to the set's folder.
const clipPath = (o, clip) => clip.file ?? join(o.set, clip.clip);

const kVariantFilters = {
  dark: 'eq=brightness=-0.18:contrast=0.8,noise=alls=10:allf=t',
  tilt: 'rotate=12*PI/180:fillcolor=gray',
};

// The variants of the real clips among `manifest`, made in `dir`.
function makeVariants(o, manifest, names, dir) {
  const made = [];
  for (const name of names) {
    if (!(name in kVariantFilters)) {
      console.error(`No variant "${name}": there are ${Object.keys(kVariantFilters).join(', ')}`);
      process.exit(2);
    }
    for (const clip of manifest) {
      if (clip.composite || clip.farther || !['mouth', 'near', 'noface'].includes(clip.label))
        continue;
      const file = join(dir, basename(clip.clip).replace(/\.webm$/, `-${name}.webm`));
      const args = [
        '-loglevel',
        'error',
        '-y',
        '-i',
        clipPath(o, clip),
        '-vf',
        kVariantFilters[name],
      ];
      const encoded = spawnSync('ffmpeg', [...args, '-c:v', 'libvpx', '-b:v', '600k', file], {
        encoding: 'utf8',
      });
      if (encoded.status !== 0) {
        console.error(`ffmpeg could not make ${file}: ${encoded.stderr.trim()}`);
        process.exit(1);
      }
      made.push({ ...clip, clip: basename(file), file, variant: name });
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
    const timer = setTimeout(() => child.kill('SIGKILL'), 120_000);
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
      done({
        clip,
        code,
        detections: (out.match(/^Detection recorded:/gm) ?? []).length,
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
      const verdict =
        r.clip.label === 'mouth' ? (fired ? 'caught' : 'MISSED') : fired ? 'FALSE ALARM' : 'quiet';
      console.log(
        `${r.clip.label.padEnd(7)} ${basename(r.clip.clip).padEnd(30)} ${verdict.padEnd(11)} detections ${r.detections}` +
          `  looks ${r.looks}, hands in ${r.withHands}, trusted face ${r.trusted}, at mouth ${r.atMouth}` +
          (r.rejected.length ? `, faces refused: ${r.rejected.join(', ')}` : '') +
          (r.code !== 0 ? `  exit ${r.code} ${r.error}` : ''),
      );
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, o.jobs) }, worker));

  // Composites (a real hand pasted on a real portrait) stand in where real footage is scarce, and
  // the "farther" clips are real clips again with the scene shrunk on a larger frame; each kind is
  // counted apart from the real footage as it was taken.
  const kindOf = (clip) =>
    clip.variant ?? (clip.composite ? 'composites' : clip.farther ? 'farther' : 'real');
  const kinds = {
    real: 'real footage',
    farther: 'farther',
    composites: 'composites',
    dark: 'darker',
    tilt: 'tilted',
  };
  const byLabel = (label, kind) =>
    results.filter((r) => r.clip.label === label && kindOf(r.clip) === kind);
  const fired = (list) => list.filter((r) => r.detections > 0).length;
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
  summary.failedRuns = results.filter((r) => r.code !== 0).length;
  if (variantsDir) rmSync(variantsDir, { recursive: true, force: true });
  console.log(JSON.stringify(summary));
  process.exit(results.some((r) => r.code !== 0) ? 1 : 0);
}

main();
