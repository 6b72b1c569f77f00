// Compares the detector's per-frame output with the reference solutions' output (both JSON lines
// as written by reference.mjs) and prints how far the two drift apart.
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';

const WRIST_MATCH_PX = 30;
const FINGERTIPS = [4, 8, 12, 16, 20];
const INDEX_TIP = 8;
const MOUTH = 3;
// The outer lips outline in the face mesh's numbering, in the order the detector's probe writes
// its "lips" (vision::lips_outline): the right corner, the lower lip, the left corner, the upper lip.
const LIPS_OUTER = [
  61, 146, 91, 181, 84, 17, 314, 405, 321, 375, 291, 409, 270, 269, 267, 0, 37, 39, 40, 185,
];

function readFrames(file) {
  const frames = new Map();
  readFileSync(file, 'utf8')
    .split('\n')
    .forEach((text, i) => {
      if (!text.trim()) return;
      let line;
      try {
        line = JSON.parse(text);
      } catch (error) {
        throw new Error(`${file}:${i + 1}: ${error.message}`);
      }
      if (!Number.isInteger(line.frame)) throw new Error(`${file}:${i + 1}: no frame number`);
      frames.set(line.frame, {
        hands: line.hands ?? [],
        faces: line.faces ?? [],
        lips: lipsOf(line, `${file}:${i + 1}`),
      });
    });
  return frames;
}

// A frame's outer lips outline, or null: the probe writes it as "lips" beside its face (with the
// face's box, whose height the distances are set against), the reference as part of the face
// mesh's whole set of landmarks.
function lipsOf(line, where) {
  const mesh = line.meshes?.[0];
  if (mesh) {
    if (mesh.landmarks?.length !== 468)
      throw new Error(`${where}: a face mesh without 468 landmarks`);
    return { points: LIPS_OUTER.map((i) => mesh.landmarks[i]), boxHeight: null };
  }
  const face = line.faces?.find((f) => f.lips);
  if (!face) return null;
  if (face.lips.length !== LIPS_OUTER.length)
    throw new Error(`${where}: ${face.lips.length} lips points, ${LIPS_OUTER.length} expected`);
  return { points: face.lips, boxHeight: face.box[3] };
}

const distance = ([ax, ay], [bx, by]) => Math.hypot(ax - bx, ay - by);

// Greedy closest-first pairing: with at most a couple of hands or faces a frame, this is the
// optimal assignment in every case that matters and much simpler than a Hungarian solver.
function pair(ours, theirs, cost, limit = Infinity) {
  const candidates = [];
  ours.forEach((a, i) => theirs.forEach((b, j) => candidates.push([cost(a, b), i, j])));
  candidates.sort((x, y) => x[0] - y[0]);
  const usedOurs = new Set();
  const usedTheirs = new Set();
  const pairs = [];
  for (const [c, i, j] of candidates) {
    if (c > limit || usedOurs.has(i) || usedTheirs.has(j)) continue;
    usedOurs.add(i);
    usedTheirs.add(j);
    pairs.push([ours[i], theirs[j]]);
  }
  return pairs;
}

function iou([ax, ay, aw, ah], [bx, by, bw, bh]) {
  const w = Math.max(0, Math.min(ax + aw, bx + bw) - Math.max(ax, bx));
  const h = Math.max(0, Math.min(ay + ah, by + bh) - Math.max(ay, by));
  const union = aw * ah + bw * bh - w * h;
  return union > 0 ? (w * h) / union : 0;
}

const boxCentre = ([x, y, w, h]) => [x + w / 2, y + h / 2];

class Stat {
  count = 0;
  sum = 0;
  min = Infinity;
  max = -Infinity;
  add(v) {
    this.count++;
    this.sum += v;
    this.min = Math.min(this.min, v);
    this.max = Math.max(this.max, v);
  }
  get mean() {
    return this.count ? this.sum / this.count : null;
  }
  json() {
    if (!this.count) return { mean: null, min: null, max: null };
    return { mean: round(this.mean), min: round(this.min), max: round(this.max) };
  }
  text(digits = 2) {
    return this.count ? `${this.mean.toFixed(digits)} / ${this.max.toFixed(digits)}` : '- / -';
  }
}

const round = (v) => Math.round(v * 1000) / 1000;
const point = (p) => (p ? `${p[0].toFixed(1)},${p[1].toFixed(1)}` : '-');

function compare(ours, ref, perFrame) {
  const frames = [...ours.keys()].filter((f) => ref.has(f)).sort((a, b) => a - b);
  const s = {
    frames: frames.length,
    onlyInOurs: [...ours.keys()].filter((f) => !ref.has(f)).length,
    onlyInRef: [...ref.keys()].filter((f) => !ours.has(f)).length,
    sameHandCount: 0,
    handsOurs: 0,
    handsRef: 0,
    handsMatched: 0,
    landmark: new Stat(),
    fingertip: new Stat(),
    faceBoth: 0,
    faceOnlyOurs: 0,
    faceOnlyRef: 0,
    faceNeither: 0,
    mouth: new Stat(),
    boxIou: new Stat(),
    lipsBoth: 0,
    lipsOnlyOurs: 0,
    lipsOnlyRef: 0,
    lipsNeither: 0,
    lips: new Stat(),
    lipsPercent: new Stat(),
  };
  for (const f of frames) {
    const a = ours.get(f);
    const b = ref.get(f);
    s.handsOurs += a.hands.length;
    s.handsRef += b.hands.length;
    if (a.hands.length === b.hands.length) s.sameHandCount++;
    const hands = pair(
      a.hands,
      b.hands,
      (x, y) => distance(x.landmarks[0], y.landmarks[0]),
      WRIST_MATCH_PX,
    );
    s.handsMatched += hands.length;
    for (const [x, y] of hands) {
      x.landmarks.forEach((p, i) => s.landmark.add(distance(p, y.landmarks[i])));
      for (const i of FINGERTIPS) s.fingertip.add(distance(x.landmarks[i], y.landmarks[i]));
    }

    const hasOurs = a.faces.length > 0;
    const hasRef = b.faces.length > 0;
    if (hasOurs && hasRef) s.faceBoth++;
    else if (hasOurs) s.faceOnlyOurs++;
    else if (hasRef) s.faceOnlyRef++;
    else s.faceNeither++;
    for (const [x, y] of pair(a.faces, b.faces, (x, y) =>
      distance(boxCentre(x.box), boxCentre(y.box)),
    )) {
      s.mouth.add(distance(x.keypoints[MOUTH], y.keypoints[MOUTH]));
      s.boxIou.add(iou(x.box, y.box));
    }

    let lipsGap = null;
    if (a.lips && b.lips) {
      s.lipsBoth++;
      const gaps = a.lips.points.map((p, i) => distance(p, b.lips.points[i]));
      for (const gap of gaps) {
        s.lips.add(gap);
        if (a.lips.boxHeight > 0) s.lipsPercent.add((100 * gap) / a.lips.boxHeight);
      }
      lipsGap = gaps.reduce((x, y) => x + y, 0) / gaps.length;
    } else if (a.lips) s.lipsOnlyOurs++;
    else if (b.lips) s.lipsOnlyRef++;
    else s.lipsNeither++;

    if (perFrame) {
      // Follow the matched hand where there is one, so the distance tracks the same hand over time.
      const [x, y] = hands[0] ?? [a.hands[0], b.hands[0]];
      const tipOurs = x?.landmarks[INDEX_TIP];
      const tipRef = y?.landmarks[INDEX_TIP];
      const gap = hands.length ? distance(tipOurs, tipRef).toFixed(2) : '-';
      console.log(
        `frame ${String(f).padStart(5)}  hands ${a.hands.length}/${b.hands.length}` +
          `  tip8 ours ${point(tipOurs).padEnd(13)} ref ${point(tipRef).padEnd(13)} dist ${gap}` +
          `  lips ${a.lips ? 'ours' : '-'}/${b.lips ? 'ref' : '-'} mean ${lipsGap === null ? '-' : lipsGap.toFixed(2)}`,
      );
    }
  }
  return s;
}

function main() {
  const { values, positionals } = parseArgs({
    allowPositionals: true,
    options: {
      label: { type: 'string', default: '' },
      'per-frame': { type: 'boolean', default: false },
    },
  });
  if (positionals.length !== 2) {
    console.error('usage: node compare.mjs OURS.jsonl REF.jsonl [--label text] [--per-frame]');
    process.exit(2);
  }
  const s = compare(readFrames(positionals[0]), readFrames(positionals[1]), values['per-frame']);
  const rows = [
    [
      'frames compared',
      `${s.frames}` +
        (s.onlyInOurs || s.onlyInRef
          ? ` (only ours ${s.onlyInOurs}, only ref ${s.onlyInRef})`
          : ''),
    ],
    ['same number of hands', `${s.sameHandCount}/${s.frames}`],
    [
      'hands matched',
      `${s.handsMatched} (ours ${s.handsOurs}, ref ${s.handsRef}; wrists <= ${WRIST_MATCH_PX} px)`,
    ],
    ['landmark px mean / max', s.landmark.text()],
    ['fingertip px mean / max', s.fingertip.text()],
    [
      'face both / ours / ref / neither',
      `${s.faceBoth} / ${s.faceOnlyOurs} / ${s.faceOnlyRef} / ${s.faceNeither}`,
    ],
    ['mouth px mean / max', s.mouth.text()],
    // The worst box is the one with the least overlap, hence min here where distances show max.
    [
      'face box IoU mean / min',
      s.boxIou.count ? `${s.boxIou.mean.toFixed(3)} / ${s.boxIou.min.toFixed(3)}` : '- / -',
    ],
    [
      'lips both / ours / ref / neither',
      `${s.lipsBoth} / ${s.lipsOnlyOurs} / ${s.lipsOnlyRef} / ${s.lipsNeither}`,
    ],
    ['lips px mean / max', s.lips.text()],
    // As a share of the height of the detector's face box, so near and far faces weigh alike.
    ['lips % face height mean / max', s.lipsPercent.text()],
  ];
  if (values.label) console.log(`== ${values.label}`);
  const width = Math.max(...rows.map(([k]) => k.length));
  for (const [k, v] of rows) console.log(`${k.padEnd(width)}  ${v}`);
  console.log(
    JSON.stringify({
      label: values.label || null,
      frames: s.frames,
      framesOnlyInOurs: s.onlyInOurs,
      framesOnlyInRef: s.onlyInRef,
      framesSameHandCount: s.sameHandCount,
      handsOurs: s.handsOurs,
      handsRef: s.handsRef,
      handsMatched: s.handsMatched,
      landmarkPx: s.landmark.json(),
      fingertipPx: s.fingertip.json(),
      faceFrames: {
        both: s.faceBoth,
        onlyOurs: s.faceOnlyOurs,
        onlyRef: s.faceOnlyRef,
        neither: s.faceNeither,
      },
      mouthPx: s.mouth.json(),
      faceBoxIou: s.boxIou.json(),
      lipsFrames: {
        both: s.lipsBoth,
        onlyOurs: s.lipsOnlyOurs,
        onlyRef: s.lipsOnlyRef,
        neither: s.lipsNeither,
      },
      lipsPx: s.lips.json(),
      lipsPercentOfFaceHeight: s.lipsPercent.json(),
    }),
  );
}

try {
  main();
} catch (error) {
  console.error(`compare.mjs: ${error.message}`);
  process.exit(1);
}
