// Runs the hand, face and face mesh packages' own browser solutions on a folder of PPM frames in
// Chromium and writes one JSON line per frame, in the same schema as the detector's probe, for
// compare.mjs. The face mesh's landmarks go under "meshes", all 468 of each face it found.
import { createServer } from 'node:http';
import { createWriteStream } from 'node:fs';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const PACKAGES = path.join(HERE, '..', 'models', 'node_modules', '@mediapipe');
const SOLUTIONS = {
  hands: { dir: 'hands', script: 'hands.js' },
  faces: { dir: 'face_detection', script: 'face_detection.js' },
  meshes: { dir: 'face_mesh', script: 'face_mesh.js' },
};
const CONSTRUCTORS = { hands: 'Hands', faces: 'FaceDetection', meshes: 'FaceMesh' };
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
// WebGL runs on the CPU here (SwiftShader): loading takes seconds, and on a busy machine one frame
// has been seen to take ten.
const LOAD_TIMEOUT_MS = 120_000;
const FRAME_TIMEOUT_MS = 60_000;

function usage(message) {
  console.error(`reference.mjs: ${message}
usage: node reference.mjs --frames DIR --mode first|track --out FILE.jsonl
                          [--max-hands 2] [--min-detection 0.5] [--min-tracking 0.5]`);
  process.exit(2);
}

function readOptions() {
  let values;
  try {
    ({ values } = parseArgs({
      options: {
        frames: { type: 'string' },
        mode: { type: 'string' },
        out: { type: 'string' },
        'max-hands': { type: 'string', default: '2' },
        'min-detection': { type: 'string', default: '0.5' },
        'min-tracking': { type: 'string', default: '0.5' },
      },
    }));
  } catch (error) {
    usage(error.message);
  }
  if (!values.frames || !values.out) usage('--frames and --out are required');
  if (values.mode !== 'first' && values.mode !== 'track') usage('--mode must be first or track');
  const maxHands = Number(values['max-hands']);
  const minDetection = Number(values['min-detection']);
  const minTracking = Number(values['min-tracking']);
  if (!Number.isInteger(maxHands) || maxHands < 1) usage('--max-hands must be a positive integer');
  for (const [name, v] of [
    ['--min-detection', minDetection],
    ['--min-tracking', minTracking],
  ]) {
    if (!(v >= 0 && v <= 1)) usage(`${name} must be between 0 and 1`);
  }
  return {
    framesDir: values.frames,
    mode: values.mode,
    out: values.out,
    maxHands,
    minDetection,
    minTracking,
  };
}

// Binary PPM: "P6", width, height, maxval as whitespace-separated text (with # comments), then
// exactly one whitespace byte before the pixels.
function parsePpm(bytes, name) {
  let at = 0;
  const token = () => {
    for (;;) {
      while (at < bytes.length && /\s/.test(String.fromCharCode(bytes[at]))) at++;
      if (bytes[at] !== 0x23) break;
      while (at < bytes.length && bytes[at] !== 0x0a) at++;
    }
    const start = at;
    while (at < bytes.length && !/\s/.test(String.fromCharCode(bytes[at]))) at++;
    return bytes.toString('latin1', start, at);
  };
  const magic = token();
  const width = Number(token());
  const height = Number(token());
  const maxval = Number(token());
  at++;
  if (magic !== 'P6') throw new Error(`${name}: not a binary PPM (P6)`);
  if (!(width > 0 && height > 0)) throw new Error(`${name}: bad size ${width}x${height}`);
  if (maxval !== 255) throw new Error(`${name}: maxval ${maxval}, only 255 is supported`);
  const size = width * height * 3;
  if (bytes.length - at < size)
    throw new Error(`${name}: ${bytes.length - at} pixel bytes, ${size} expected`);
  return { width, height, rgb: bytes.subarray(at, at + size) };
}

const PAGE = (solution) => `<!doctype html>
<meta charset="utf-8">
<canvas id="frame"></canvas>
<script src="/${SOLUTIONS[solution].dir}/${SOLUTIONS[solution].script}"></script>
<script>
const canvas = document.getElementById('frame');
const context = canvas.getContext('2d');
let solution = null;
let deliver = null;

function within(ms, what, promise) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(what + ' took longer than ' + ms + ' ms')), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

function draw(base64, width, height) {
  const rgb = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const image = new ImageData(width, height);
  for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
    image.data[j] = rgb[i];
    image.data[j + 1] = rgb[i + 1];
    image.data[j + 2] = rgb[i + 2];
    image.data[j + 3] = 255;
  }
  canvas.width = width;
  canvas.height = height;
  context.putImageData(image, 0, 0);
}

// The face solution's detections carry their classification as a list of {index, <score>} under
// minified keys (this package version names them V and ga); find it by shape, not by name.
function detectionScore(detection) {
  for (const value of Object.values(detection)) {
    if (!Array.isArray(value) || !value.length || typeof value[0].index !== 'number') continue;
    const score = Object.entries(value[0]).find(([k, v]) => k !== 'index' && typeof v === 'number');
    if (score) return score[1];
  }
  return null;
}

function plain(results) {
  if ('${solution}' === 'hands') {
    const landmarks = results.multiHandLandmarks || [];
    const handedness = results.multiHandedness || [];
    // The solution gives no hand presence score; the handedness score is the only one it has.
    return landmarks.map((points, i) => ({
      score: handedness[i] ? handedness[i].score : null,
      handedness: handedness[i] ? handedness[i].label : null,
      landmarks: points.map((p) => [p.x, p.y]),
    }));
  }
  if ('${solution}' === 'meshes') {
    return (results.multiFaceLandmarks || []).map((points) => ({
      landmarks: points.map((p) => [p.x, p.y]),
    }));
  }
  return (results.detections || []).map((d) => ({
    score: detectionScore(d),
    box: [d.boundingBox.xCenter - d.boundingBox.width / 2, d.boundingBox.yCenter - d.boundingBox.height / 2,
          d.boundingBox.width, d.boundingBox.height],
    keypoints: d.landmarks.map((p) => [p.x, p.y]),
  }));
}

window.setup = async (options, timeoutMs) => {
  const locateFile = (file) => '/${SOLUTIONS[solution].dir}/' + file;
  solution = new ${CONSTRUCTORS[solution]}({ locateFile });
  solution.setOptions(options);
  solution.onResults((results) => { if (deliver) deliver(plain(results)); });
  await within(timeoutMs, 'loading the ${solution} solution', solution.initialize());
};

async function look(timeoutMs) {
  const answered = new Promise((resolve) => { deliver = resolve; });
  try {
    await within(timeoutMs, 'send()', solution.send({ image: canvas }));
    return await within(timeoutMs, 'the ${solution} results', answered);
  } finally {
    deliver = null;
  }
}

window.run = async (base64, width, height, fresh, timeoutMs) => {
  // The hand and face mesh packages have no static-image option, and reset() rebuilds the graph,
  // which costs seconds a frame in software WebGL. A blank frame empties the tracker just as well:
  // the next frame starts from palm (or face) detection with nothing carried over (checked
  // against reset() for both: identical output).
  if (fresh) {
    context.fillStyle = 'black';
    context.fillRect(0, 0, canvas.width, canvas.height);
    await look(timeoutMs);
  }
  draw(base64, width, height);
  return look(timeoutMs);
};
</script>
`;

const CONTENT_TYPES = {
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.html': 'text/html',
};

// Serves the solutions' pages and the files of their package folders, nothing else.
function serve() {
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname === '/favicon.ico') {
      response.writeHead(204).end();
      return;
    }
    const page = /^\/(hands|faces|meshes)\.html$/.exec(url.pathname);
    if (page) {
      response.writeHead(200, { 'content-type': 'text/html' }).end(PAGE(page[1]));
      return;
    }
    const [, folder, file] = /^\/([a-z_]+)\/([A-Za-z0-9_.-]+)$/.exec(url.pathname) || [];
    const known = Object.values(SOLUTIONS).some((s) => s.dir === folder);
    if (!known || file.startsWith('.')) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(path.join(PACKAGES, folder, file));
      const type = CONTENT_TYPES[path.extname(file)] || 'application/octet-stream';
      response.writeHead(200, { 'content-type': type }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// Settles with the first load failure or script error a page reports, so that every wait can
// race against it instead of running into its time-out.
function watchFailures(page, name) {
  return new Promise((_, reject) => {
    page.on('response', (r) => {
      if (r.status() >= 400) reject(new Error(`${name} page: ${r.url()} answered ${r.status()}`));
    });
    page.on('requestfailed', (r) =>
      reject(new Error(`${name} page: ${r.url()} failed: ${r.failure()?.errorText}`)),
    );
    page.on('pageerror', (e) => reject(new Error(`${name} page: ${e.message}`)));
  });
}

async function openSolution(browser, base, name, options) {
  const page = await browser.newPage();
  page.setDefaultTimeout(LOAD_TIMEOUT_MS);
  const failed = watchFailures(page, name);
  failed.catch(() => {});
  // The page times its own waits; this outer limit also holds when the page's event loop is stuck.
  const call = (what, ms, fn, args) =>
    within(ms + 5_000, `${name} page: ${what}`, Promise.race([page.evaluate(fn, args), failed]));
  await Promise.race([page.goto(`${base}/${name}.html`), failed]);
  await call('loading', LOAD_TIMEOUT_MS, ([o, t]) => window.setup(o, t), [
    options,
    LOAD_TIMEOUT_MS,
  ]);
  return (frame, fresh) =>
    call('a frame', FRAME_TIMEOUT_MS, ([b, w, h, f, t]) => window.run(b, w, h, f, t), [
      frame.rgb.toString('base64'),
      frame.width,
      frame.height,
      fresh,
      FRAME_TIMEOUT_MS,
    ]);
}

function within(ms, what, promise) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

function toPixels(points, width, height) {
  return points.map(([x, y]) => [round(x * width), round(y * height)]);
}

function round(v) {
  return Math.round(v * 100) / 100;
}

async function main() {
  const options = readOptions();
  const names = (await readdir(options.framesDir)).filter((n) => /^\d{6}\.ppm$/.test(n)).sort();
  if (names.length === 0)
    throw new Error(`${options.framesDir}: no frames named 000000.ppm, 000001.ppm, ...`);
  const gap = names.find((name, index) => Number(name.slice(0, 6)) !== index);
  if (gap) throw new Error(`${gap}: frames must be numbered from 000000 without gaps`);

  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}`;
  let browser = null;
  const out = createWriteStream(options.out);
  let timing = '';
  try {
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: CHROMIUM_ARGS,
    });
    const started = performance.now();
    const hands = await openSolution(browser, base, 'hands', {
      maxNumHands: options.maxHands,
      modelComplexity: 0,
      minDetectionConfidence: options.minDetection,
      minTrackingConfidence: options.minTracking,
      selfieMode: false,
    });
    const faces = await openSolution(browser, base, 'faces', {
      model: 'short',
      minDetectionConfidence: 0.5,
      selfieMode: false,
    });
    // The face mesh keeps its own thresholds (its graph keeps landmarks whose face flag is above
    // 0.5, as the detector does): in this package version, setting minDetectionConfidence leaves
    // its face detector unable to open (TensorsToDetectionsCalculator: "has_num_classes").
    const meshes = await openSolution(browser, base, 'meshes', {
      maxNumFaces: 1,
      refineLandmarks: false,
      selfieMode: false,
    });
    const loaded = performance.now();
    for (const [index, name] of names.entries()) {
      const frame = parsePpm(await readFile(path.join(options.framesDir, name)), name);
      const fresh = options.mode === 'first' && index > 0;
      const [handList, faceList, meshList] = await Promise.all([
        hands(frame, fresh),
        faces(frame, false),
        meshes(frame, fresh),
      ]);
      const { width, height } = frame;
      const line = {
        frame: index,
        width,
        height,
        hands: handList.map((h) => ({ ...h, landmarks: toPixels(h.landmarks, width, height) })),
        faces: faceList.map((f) => ({
          score: f.score,
          box: [
            round(f.box[0] * width),
            round(f.box[1] * height),
            round(f.box[2] * width),
            round(f.box[3] * height),
          ],
          keypoints: toPixels(f.keypoints, width, height),
        })),
        meshes: meshList.map((m) => ({ landmarks: toPixels(m.landmarks, width, height) })),
      };
      out.write(JSON.stringify(line) + '\n');
    }
    const perFrame = (performance.now() - loaded) / names.length;
    timing = `loading ${((loaded - started) / 1000).toFixed(1)} s, ${perFrame.toFixed(0)} ms a frame`;
  } finally {
    await new Promise((resolve) => out.end(resolve));
    await browser?.close();
    server.close();
  }
  console.error(
    `reference.mjs: ${names.length} frames (${options.mode}) written to ${options.out} (${timing})`,
  );
}

main().catch((error) => {
  console.error(`reference.mjs: ${error.message}`);
  process.exit(1);
});
