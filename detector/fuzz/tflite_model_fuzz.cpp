// The model loader fed any bytes as a .tflite file: it either refuses them with a failure or
// builds a model that then runs; anything else (a crash, a sanitizer report, an exception) is a
// fault.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vision/tflite_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto loaded = vision::TfliteModel::from_bytes(std::vector<unsigned char>(data, data + size), "fuzzed.tflite");
    if (!loaded) return 0;
    auto& model = *loaded;
    // What loaded runs, over buffers of the sizes it states.
    const auto input = model->input();
    for (std::size_t k = 0; k < input.size(); ++k) input.data[k] = static_cast<float>(k % 255) / 255.0f;
    if (!model->run()) return 0;
    for (std::size_t i = 0; i < model->output_count(); ++i) {
        const auto output = model->output(i);
        volatile float sink = 0;
        for (std::size_t k = 0; k < output.size(); ++k) sink = sink + output.data[k];
    }
    return 0;
}
