// The detector's vision step. It opens the camera, runs the hand landmarks on every frame it
// takes and the face detector now and then, and posts plain observations to the program, which
// applies the bite rule. Messages: {type: 'ready'}, {type: 'frame', ...}, {type: 'error', kind, message}.
'use strict';

(() => {
  const post = (message) =>
    window.webkit.messageHandlers.detector.postMessage(JSON.stringify(message));
  const settings = window.__QUELT_DETECTOR__ || {};
  // Frames per second while no hand is in view, and while one is (a bite needs a few frames).
  const idleFps = settings.idleFps || 2;
  const busyFps = settings.busyFps || 4;
  // The face moves little; its detector runs at most this often, and always when a hand is seen
  // but no face is known.
  const faceEveryMs = settings.faceEveryMs || 2000;
  // While no hand is in view the models look again only when the picture has changed since their
  // last look, or after a while. Changed: enough pixels of a small grey thumbnail (each averaging
  // 10 x 10 camera pixels, which evens out sensor noise) differ clearly; a hand coming into view
  // covers a few percent of it.
  const pixelChange = settings.pixelChange || 12;
  const movedShare = settings.movedShare || 0.01;
  const lookEveryMs = settings.lookEveryMs || 3000;
  const FINGERTIPS = [4, 8, 12, 16, 20];
  const MOUTH = 3;

  function fail(kind, message) {
    post({ type: 'error', kind, message: String(message) });
  }

  function cameraFailure(error) {
    const name = error && error.name;
    if (name === 'NotFoundError' || name === 'OverconstrainedError') return 'no-camera';
    if (name === 'NotReadableError' || name === 'AbortError') return 'camera-busy';
    if (name === 'NotAllowedError' || name === 'SecurityError') return 'permission';
    return 'camera';
  }

  async function openCamera(video) {
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: false,
      video: {
        width: { ideal: 320 },
        height: { ideal: 240 },
        frameRate: { ideal: 5 },
        facingMode: 'user',
      },
    });
    video.srcObject = stream;
    await video.play();
    if (!video.videoWidth)
      await new Promise((resolve) => video.addEventListener('loadeddata', resolve, { once: true }));
    return stream;
  }

  async function loadModels() {
    const hands = new Hands({ locateFile: (file) => `mediapipe/hands/${file}` });
    hands.setOptions({
      maxNumHands: 2,
      modelComplexity: 0,
      minDetectionConfidence: 0.6,
      minTrackingConfidence: 0.5,
    });
    const face = new FaceDetection({ locateFile: (file) => `mediapipe/face_detection/${file}` });
    face.setOptions({ model: 'short', minDetectionConfidence: 0.5 });
    await hands.initialize();
    await face.initialize();
    return { hands, face };
  }

  // Runs one model on the current frame and hands back its results.
  function run(model, video) {
    return new Promise((resolve, reject) => {
      model.onResults(resolve);
      model.send({ image: video }).catch(reject);
    });
  }

  function thumbnails() {
    const canvas = document.createElement('canvas');
    canvas.width = 32;
    canvas.height = 24;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    return (video) => {
      context.drawImage(video, 0, 0, canvas.width, canvas.height);
      const rgba = context.getImageData(0, 0, canvas.width, canvas.height).data;
      const grey = new Uint8Array(canvas.width * canvas.height);
      for (let i = 0; i < grey.length; i++) {
        grey[i] = (rgba[4 * i] * 77 + rgba[4 * i + 1] * 150 + rgba[4 * i + 2] * 29) >> 8;
      }
      return grey;
    };
  }

  function moved(before, now) {
    if (!before) return true;
    let changed = 0;
    for (let i = 0; i < now.length; i++) if (Math.abs(now[i] - before[i]) > pixelChange) changed++;
    return changed >= movedShare * now.length;
  }

  async function main() {
    const video = document.getElementById('camera');
    // The camera and the models start together; a camera failure is reported without waiting
    // for the models.
    const loading = loadModels().then(
      (models) => ({ models }),
      (error) => ({ error }),
    );
    try {
      await openCamera(video);
    } catch (error) {
      return fail(cameraFailure(error), `${error.name}: ${error.message}`);
    }
    const { models, error } = await loading;
    if (!models) return fail('model', error && error.message ? error.message : error);

    const width = video.videoWidth;
    const height = video.videoHeight;
    let face = null;
    let faceAt = -Infinity;
    let first = true;
    const thumbnail = thumbnails();
    let looked = null;
    let lookedAt = -Infinity;
    let handsInView = false;
    for (;;) {
      const started = performance.now();
      const now = thumbnail(video);
      if (!first && !handsInView && !moved(looked, now) && started - lookedAt < lookEveryMs) {
        post({ type: 'frame', hands: [], face, faceFresh: false, looked: false, ms: 0 });
        await new Promise((resolve) => setTimeout(resolve, 1000 / idleFps));
        continue;
      }
      looked = now;
      lookedAt = started;
      let frame;
      try {
        const handResults = await run(models.hands, video);
        const hands = (handResults.multiHandLandmarks || []).map((points) =>
          FINGERTIPS.map((i) => [points[i].x * width, points[i].y * height]),
        );
        let faceFresh = false;
        if (first || started - faceAt >= faceEveryMs || (hands.length > 0 && !face)) {
          const faceResults = await run(models.face, video);
          const found = (faceResults.detections || [])[0];
          face = found
            ? {
                mouth: [found.landmarks[MOUTH].x * width, found.landmarks[MOUTH].y * height],
                width: found.boundingBox.width * width,
                height: found.boundingBox.height * height,
              }
            : null;
          faceAt = started;
          faceFresh = true;
        }
        frame = {
          type: 'frame',
          hands,
          face,
          faceFresh,
          looked: true,
          ms: Math.round(performance.now() - started),
        };
      } catch (error) {
        return fail('model', error && error.message ? error.message : error);
      }
      if (first) {
        post({ type: 'ready', width, height });
        first = false;
      }
      post(frame);
      handsInView = frame.hands.length > 0;
      const period = 1000 / (frame.hands.length > 0 ? busyFps : idleFps);
      const wait = Math.max(0, period - (performance.now() - started));
      await new Promise((resolve) => setTimeout(resolve, wait));
    }
  }

  window.addEventListener('error', (event) => fail('page', event.message));
  main();
})();
