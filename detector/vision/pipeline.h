#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "face_roi.h"
#include "hand_roi.h"
#include "image.h"
#include "model_error.h"
#include "model_specs.h"
#include "tflite_model.h"

namespace quelt::vision {

// A face as its detector found it, in image pixels.
struct FaceFound {
    double score = 0;
    double xmin = 0;
    double ymin = 0;
    double width = 0;
    double height = 0;
    // Right eye, left eye, nose tip, mouth, right ear, left ear (the person's right and left).
    std::array<Point2, 6> keypoints{};

    Point2 mouth() const { return keypoints[3]; }
};

// The five models and the hand tracking between frames. Not thread-safe.
class Pipeline {
public:
    // Loads the five models of model_specs.h from `models_dir`.
    static Result<std::unique_ptr<Pipeline>> load(const std::filesystem::path& models_dir);

    // Up to two hands' 21 landmarks. Hands found in the last frame are followed from their
    // landmarks; the palm detector runs while none is followed, while one is when
    // `look_for_another`, and when a followed hand is lost in this frame; a palm that lies where
    // a followed hand is adds nothing.
    // Fails only when a model's run fails.
    Result<std::vector<HandLandmarks>> find_hands(const Image& image, bool look_for_another = true);

    // While no hand is followed, the palm detector again on `area` of the image alone (a square
    // about a small face, enlarged to the model's input: a hand there too small for it in the
    // whole picture), and the hands it finds followed from then on. Fails only when a model's run
    // fails.
    Result<std::vector<HandLandmarks>> find_hands_in(const Image& image, const RotatedRect& area);

    // Forgets the hands being followed: the next find_hands starts from the palm detector.
    void forget_hands() { tracked_.clear(); }

    // The most confident face, if any. The short-range face detector is asked first; when it
    // finds no face scoring at least `firm_score` (a face small in the picture scores low or is
    // missed) and `far_allowed`, the full-range one, which sees smaller faces, is asked too, and
    // the higher score wins.
    Result<std::optional<FaceFound>> find_face(const Image& image, double firm_score = kFirmFaceScore,
                                               bool far_allowed = true);

    // The face's landmarks, from the crop round a face its detector found; nullopt when the
    // landmark model sees no face there.
    Result<std::optional<FaceLandmarks>> find_face_landmarks(const Image& image, const FaceFound& face);

    // Whether the palm detector ran on the last find_hands.
    bool palm_ran() const { return palm_ran_; }
    // Whether the last find_face asked the full-range face detector, and whether it found a face.
    bool far_face_ran() const { return far_face_ran_; }
    bool far_face_found() const { return far_face_found_; }

private:
    // The steps below end in a ModelError when a model's run fails; the public calls answer it.
    explicit Pipeline(const std::filesystem::path& models_dir);
    std::vector<HandLandmarks> hands_in(const Image& image, bool look_for_another);
    void add_palms(const Image& image, const RotatedRect& area);
    // The hands of the crops from `from` on, followed into `image` by their landmarks (a crop
    // whose hand is gone is dropped); the crops before `from` stay as they are.
    std::vector<HandLandmarks> follow_hands(const Image& image, std::size_t from = 0);
    std::optional<FaceFound> face_in(const Image& image, double firm_score, bool far_allowed);
    std::optional<HandLandmarks> landmarks_in(const Image& image, const RotatedRect& crop);
    std::optional<FaceLandmarks> face_landmarks_in(const Image& image, const FaceFound& face);
    static std::optional<FaceFound> detect_face(const Image& image, TfliteModel& model,
                                                const std::vector<Anchor>& anchors, const ModelSpec& spec);

    std::unique_ptr<TfliteModel> palm_;
    std::unique_ptr<TfliteModel> hand_;
    std::unique_ptr<TfliteModel> face_;
    std::unique_ptr<TfliteModel> far_face_;
    std::unique_ptr<TfliteModel> face_mesh_;
    std::vector<Anchor> palm_anchors_;
    std::vector<Anchor> face_anchors_;
    std::vector<Anchor> far_face_anchors_;
    std::vector<RotatedRect> tracked_;
    bool palm_ran_ = false;
    bool far_face_ran_ = false;
    bool far_face_found_ = false;
};

}  // namespace quelt::vision
