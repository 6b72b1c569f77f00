#include "pipeline.h"

#include <algorithm>

namespace quelt::vision {

namespace {

constexpr std::size_t kMaxHands = 2;

// A crop from a palm found this frame that overlaps a followed hand's crop by more than this is
// the same hand (AssociationNormRectCalculator, min_similarity_threshold 0.5); the followed crop
// is kept.
constexpr double kSameHandIou = 0.5;

void expect_output(TfliteModel& model, const ModelSpec& spec, std::size_t output, std::size_t size) {
    if (model.output_count() <= output || model.output(output).size() != size) {
        throw ModelError(spec.name() + " has outputs of unexpected shapes");
    }
}

std::unique_ptr<TfliteModel> load_model(const std::filesystem::path& dir, const ModelSpec& spec) {
    auto loaded = TfliteModel::load(dir / spec.file);
    if (!loaded) throw ModelError(loaded.error());
    auto model = std::move(*loaded);
    if (model->input().size() != static_cast<std::size_t>(spec.input_size * spec.input_size * 3)) {
        throw ModelError(std::string(spec.file) + " has an input of an unexpected shape");
    }
    return model;
}

// A detector's outputs: a box of 4 values and 2 for each key point at every anchor, and a score.
void expect_detector_shapes(TfliteModel& model, const ModelSpec& spec, std::size_t anchors) {
    expect_output(model, spec, 0, anchors * (4 + 2 * static_cast<std::size_t>(spec.decode.keypoints)));
    expect_output(model, spec, 1, anchors);
}

// A landmark model's outputs: x, y and z of each point, and a presence score.
void expect_landmark_shapes(TfliteModel& model, const ModelSpec& spec, std::size_t points) {
    expect_output(model, spec, 0, points * 3);
    expect_output(model, spec, 1, 1);
}

void run(TfliteModel& model) {
    if (auto ran = model.run(); !ran) throw ModelError(ran.error());
}

// Answers what `step` makes, or the failure it ended in.
template <class Step>
auto guarded(Step step) -> Result<decltype(step())> {
    try {
        return step();
    } catch (const ModelError& error) {
        return quelt::fail(error.what());
    }
}

// The box head ([N, values]) and the score head ([N]) of a detector, whichever order it has them.
std::pair<const float*, const float*> heads(TfliteModel& model) {
    TensorView a = model.output(0);
    TensorView b = model.output(1);
    return a.size() > b.size() ? std::make_pair(a.data, b.data) : std::make_pair(b.data, a.data);
}

// The model's input: `crop` of the image, as its spec says.
void feed(TfliteModel& model, const ModelSpec& spec, const Image& image, const RotatedRect& crop) {
    crop_to_tensor(image, crop, spec.input_size, spec.input_size, spec.values.low, spec.values.high, spec.border,
                   model.input().data);
}

// A detector's finds in `frame` of the image, merged, best first, in [0, 1] of its input.
std::vector<Detection> detections_in(TfliteModel& model, const ModelSpec& spec, const std::vector<Anchor>& anchors,
                                     const Image& image, const RotatedRect& frame) {
    feed(model, spec, image, frame);
    run(model);
    const auto [boxes, scores] = heads(model);
    return weighted_nms(decode_detections(boxes, scores, anchors, spec.decode), spec.nms_iou);
}

// A landmark model's points in image pixels: `crop` of the image as its input; its first output
// is x, y, z per point in input pixels, its second a presence score, below the model's
// min_presence when it sees nothing there.
template <std::size_t N>
std::optional<std::array<Point2, N>> landmarks_from(TfliteModel& model, const ModelSpec& spec, const Image& image,
                                                    const RotatedRect& crop) {
    const int size = spec.input_size;
    feed(model, spec, image, crop);
    run(model);
    if (model.output(1).data[0] < spec.min_presence) return std::nullopt;
    const float* raw = model.output(0).data;
    std::array<Point2, N> points;
    for (std::size_t i = 0; i < N; ++i) points[i] = rect_to_image(crop, raw[3 * i] / size, raw[3 * i + 1] / size);
    return points;
}

}  // namespace

Result<std::unique_ptr<Pipeline>> Pipeline::load(const std::filesystem::path& dir) {
    return guarded([&] { return std::unique_ptr<Pipeline>(new Pipeline(dir)); });
}

Result<std::vector<HandLandmarks>> Pipeline::find_hands(const Image& image, bool look_for_another) {
    return guarded([&] { return hands_in(image, look_for_another); });
}

Result<std::optional<FaceFound>> Pipeline::find_face(const Image& image, double firm_score, bool far_allowed) {
    return guarded([&] { return face_in(image, firm_score, far_allowed); });
}

Result<std::optional<FaceLandmarks>> Pipeline::find_face_landmarks(const Image& image, const FaceFound& face) {
    return guarded([&] { return face_landmarks_in(image, face); });
}

Pipeline::Pipeline(const std::filesystem::path& dir)
    : palm_(load_model(dir, kPalmDetection)),
      hand_(load_model(dir, kHandLandmarks)),
      face_(load_model(dir, kFaceDetectionShortRange)),
      far_face_(load_model(dir, kFaceDetectionFullRange)),
      face_mesh_(load_model(dir, kFaceLandmarks)),
      palm_anchors_(anchors_of(kPalmDetection)),
      face_anchors_(anchors_of(kFaceDetectionShortRange)),
      far_face_anchors_(anchors_of(kFaceDetectionFullRange)) {
    expect_detector_shapes(*palm_, kPalmDetection, palm_anchors_.size());
    expect_detector_shapes(*face_, kFaceDetectionShortRange, face_anchors_.size());
    expect_detector_shapes(*far_face_, kFaceDetectionFullRange, far_face_anchors_.size());
    expect_landmark_shapes(*hand_, kHandLandmarks, std::tuple_size_v<HandLandmarks>);
    expect_landmark_shapes(*face_mesh_, kFaceLandmarks, std::tuple_size_v<FaceLandmarks>);
}

std::optional<FaceLandmarks> Pipeline::face_landmarks_in(const Image& image, const FaceFound& face) {
    return landmarks_from<std::tuple_size_v<FaceLandmarks>>(*face_mesh_, kFaceLandmarks, image,
                                                            face_rect_from_detection(face));
}

std::optional<HandLandmarks> Pipeline::landmarks_in(const Image& image, const RotatedRect& crop) {
    return landmarks_from<std::tuple_size_v<HandLandmarks>>(*hand_, kHandLandmarks, image, crop);
}

std::vector<HandLandmarks> Pipeline::hands_in(const Image& image, bool look_for_another) {
    palm_ran_ = false;
    const RotatedRect whole = letterbox_rect(image.width, image.height);
    if (tracked_.empty() || (look_for_another && tracked_.size() < kMaxHands)) {
        palm_ran_ = true;
        add_palms(image, whole);
    }
    const std::size_t followed = tracked_.size();
    std::vector<HandLandmarks> hands = follow_hands(image);
    // A hand followed from the last frame can slip out of the crop its landmarks gave (it moved
    // fast, or a crop drawn from a hand half hidden by the face is turned wrong), while the palm
    // detector still finds it. It is looked for again at once, not a look later: at the lips a
    // look missed is a tenth of a second of a contact unseen.
    if (!palm_ran_ && hands.size() < followed) {
        palm_ran_ = true;
        const std::size_t kept = tracked_.size();
        add_palms(image, whole);
        const auto found = follow_hands(image, kept);
        hands.insert(hands.end(), found.begin(), found.end());
    }
    return hands;
}

Result<std::vector<HandLandmarks>> Pipeline::find_hands_in(const Image& image, const RotatedRect& area) {
    return guarded([&] {
        palm_ran_ = false;
        if (!tracked_.empty()) return follow_hands(image);
        palm_ran_ = true;
        add_palms(image, area);
        return follow_hands(image);
    });
}

void Pipeline::add_palms(const Image& image, const RotatedRect& area) {
    const auto palms = detections_in(*palm_, kPalmDetection, palm_anchors_, image, area);
    const std::size_t followed = tracked_.size();
    for (const Detection& palm : palms) {
        if (tracked_.size() == kMaxHands) break;
        const RotatedRect crop = hand_rect_from_palm(detection_to_image(palm, area));
        const bool known = std::any_of(tracked_.begin(), tracked_.begin() + static_cast<std::ptrdiff_t>(followed),
                                       [&](const RotatedRect& t) { return rect_iou(t, crop) > kSameHandIou; });
        if (!known) tracked_.push_back(crop);
    }
}

std::vector<HandLandmarks> Pipeline::follow_hands(const Image& image, std::size_t from) {
    std::vector<HandLandmarks> hands;
    std::vector<RotatedRect> next(tracked_.begin(), tracked_.begin() + static_cast<std::ptrdiff_t>(from));
    for (std::size_t i = from; i < tracked_.size(); ++i) {
        const auto points = landmarks_in(image, tracked_[i]);
        if (!points) continue;
        hands.push_back(*points);
        next.push_back(hand_rect_from_landmarks(*points));
    }
    tracked_ = std::move(next);
    return hands;
}

std::optional<FaceFound> Pipeline::face_in(const Image& image, double firm_score, bool far_allowed) {
    far_face_ran_ = far_face_found_ = false;
    auto near = detect_face(image, *face_, face_anchors_, kFaceDetectionShortRange);
    if ((near && near->score >= firm_score) || !far_allowed) return near;
    far_face_ran_ = true;
    auto far = detect_face(image, *far_face_, far_face_anchors_, kFaceDetectionFullRange);
    far_face_found_ = far.has_value();
    if (!near || (far && far->score > near->score)) return far;
    return near;
}

std::optional<FaceFound> Pipeline::detect_face(const Image& image, TfliteModel& model,
                                               const std::vector<Anchor>& anchors, const ModelSpec& spec) {
    const RotatedRect frame = letterbox_rect(image.width, image.height);
    const auto faces = detections_in(model, spec, anchors, image, frame);
    if (faces.empty()) return std::nullopt;
    const Detection face = detection_to_image(faces.front(), frame);
    FaceFound found{face.score, face.xmin, face.ymin, face.width, face.height, {}};
    if (face.keypoints.size() != found.keypoints.size()) return std::nullopt;
    std::copy(face.keypoints.begin(), face.keypoints.end(), found.keypoints.begin());
    return found;
}

}  // namespace quelt::vision
