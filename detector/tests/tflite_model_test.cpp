// The model runtime on the three shipped models, fed a fixed pattern, against figures from an
// independent plain-numpy interpreter of the same files (sum and a few elements of each output).
#include "tflite_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

const std::filesystem::path kModels = QUELT_MODELS_DIR;

struct Expected {
    std::size_t size;
    double sum;
    double first;
    double last;
};

struct ModelCase {
    const char* file;
    std::vector<Expected> outputs;
};

void fill_pattern(vision::TensorView input) {
    for (std::size_t k = 0; k < input.size(); ++k) input.data[k] = static_cast<float>((k * 7919) % 255) / 255.0f;
}

// A sum over thousands of values differs in its last digits with the order of the additions.
void expect_close(double actual, double expected, double relative, const std::string& what) {
    EXPECT_NEAR(actual, expected, relative * std::max(1.0, std::abs(expected))) << what;
}

TEST(TfliteModel, RunsTheShippedModelsLikeTheReference) {
    const std::vector<ModelCase> cases = {
        {"hand_landmark_lite.tflite",
         {{63, 4418.04486, 118.84919, -8.60397243},
          {1, 0.00206233631, 0.00206233631, 0.00206233631},
          {1, 0.821328461, 0.821328461, 0.821328461},
          {63, 0.137806792, 0.00245856866, 0.0164973401}}},
        {"face_detection_short_range.tflite",
         {{896 * 16, 72698.2382, 1.22049987, -11.7108908}, {896, -3033.86376, -4.91797161, -24.1660576}}},
        {"palm_detection_lite.tflite",
         {{2016 * 18, 218473.639, 3.73278046, -17.7640972}, {2016, -17824.4299, -8.02120876, -17.1174908}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto model = vision::TfliteModel::load(kModels / c.file);
        ASSERT_EQ(model->output_count(), c.outputs.size());
        fill_pattern(model->input());
        model->run();
        for (std::size_t i = 0; i < c.outputs.size(); ++i) {
            const auto out = model->output(i);
            const Expected& e = c.outputs[i];
            ASSERT_EQ(out.size(), e.size) << "output " << i;
            double sum = 0;
            for (std::size_t k = 0; k < out.size(); ++k) sum += out.data[k];
            expect_close(sum, e.sum, 1e-4, "sum of output " + std::to_string(i));
            expect_close(out.data[0], e.first, 1e-4, "first of output " + std::to_string(i));
            expect_close(out.data[out.size() - 1], e.last, 1e-4, "last of output " + std::to_string(i));
        }
        // A second run on the same input gives the same answer (no state carried over).
        const float first = model->output(0).data[0];
        model->run();
        EXPECT_EQ(model->output(0).data[0], first);
    }
}

TEST(TfliteModel, RefusesWhatIsNotAWholeModel) {
    std::ifstream in(kModels / "face_detection_short_range.tflite", std::ios::binary);
    const std::vector<unsigned char> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 100000u);
    const std::vector<std::pair<std::string, std::vector<unsigned char>>> cases = {
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'm', 'o', 'd', 'e', 'l'}},
        {"empty", {}},
        {"cut short", {whole.begin(), whole.begin() + 50000}},
    };
    for (const auto& [name, bytes] : cases) {
        try {
            vision::TfliteModel::from_bytes(bytes, name);
            ADD_FAILURE() << name << " was accepted";
        } catch (const vision::ModelError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(name + ": ", 0), 0u) << error.what();
        }
    }
    EXPECT_THROW(vision::TfliteModel::load(kModels / "no_such_model.tflite"), vision::ModelError);
}

}  // namespace
