import { previewStartFailure } from './alert-sounds';

describe('previewStartFailure', () => {
  it.each([
    [
      new DOMException('play() can only be initiated by a user gesture.', 'NotAllowedError'),
      'Failed to play alert. Audio playback blocked. Please interact with the page first.',
    ],
    [
      new DOMException('The element has no supported sources.', 'NotSupportedError'),
      'Failed to play alert. Audio format not supported.',
    ],
    [new Error('The operation was aborted.'), 'Failed to play alert. The operation was aborted.'],
    [new Error(''), 'Failed to play alert. Unknown error.'],
    ['a bare text', 'Failed to play alert. Unknown error.'],
    [null, 'Failed to play alert. Unknown error.'],
  ])('%s', (error, text) => {
    expect(previewStartFailure(error)).toBe(text);
  });
});
