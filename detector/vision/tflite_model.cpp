#include "tflite_model.h"

#include <xnnpack.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>

namespace vision {

namespace {

// Reads a FlatBuffer by hand: tables through their vtables, vectors and offsets, every read
// bounds-checked. Only what the model schema needs.
struct FlatBuffer {
    const std::uint8_t* data;
    std::size_t size;

    template <class T>
    T at(std::size_t offset) const {
        if (offset > size || sizeof(T) > size - offset) throw ModelError("the file ends inside a table");
        T value;
        std::memcpy(&value, data + offset, sizeof(T));
        return value;
    }
    // Where field `index` of the table at `table` sits, 0 when absent.
    std::size_t field(std::size_t table, int index) const {
        const std::size_t vtable = table - static_cast<std::size_t>(static_cast<std::int64_t>(at<std::int32_t>(table)));
        const auto length = at<std::uint16_t>(vtable);
        const std::size_t slot = 4 + 2 * static_cast<std::size_t>(index);
        if (slot + 2 > length) return 0;
        const auto offset = at<std::uint16_t>(vtable + slot);
        return offset ? table + offset : 0;
    }
    template <class T>
    T scalar(std::size_t table, int index, T fallback = T()) const {
        if (table == 0) return fallback;
        const std::size_t at_field = field(table, index);
        return at_field ? at<T>(at_field) : fallback;
    }
    std::size_t reference(std::size_t table, int index) const {
        if (table == 0) return 0;
        const std::size_t at_field = field(table, index);
        return at_field ? at_field + at<std::uint32_t>(at_field) : 0;
    }
    // The first element and the count of a vector field.
    std::pair<std::size_t, std::uint32_t> vector(std::size_t table, int index) const {
        const std::size_t start = reference(table, index);
        if (start == 0) return {0, 0};
        const auto count = at<std::uint32_t>(start);
        if (count > size) throw ModelError("a vector is longer than the file");
        return {start + 4, count};
    }
    std::vector<std::size_t> tables(std::size_t table, int index) const {
        const auto [start, count] = vector(table, index);
        std::vector<std::size_t> out;
        for (std::uint32_t i = 0; i < count; ++i) out.push_back(start + 4 * i + at<std::uint32_t>(start + 4 * i));
        return out;
    }
    std::vector<int> ints(std::size_t table, int index) const {
        const auto [start, count] = vector(table, index);
        std::vector<int> out(count);
        for (std::uint32_t i = 0; i < count; ++i) out[i] = at<std::int32_t>(start + 4 * i);
        return out;
    }
};

// Builtin operator codes and tensor types of the .tflite schema, as far as used here.
enum Operator {
    kAdd = 0,
    kConcatenation = 2,
    kConv2d = 3,
    kDepthwiseConv2d = 4,
    kDequantize = 6,
    kFullyConnected = 9,
    kLogistic = 14,
    kMaxPool2d = 17,
    kRelu = 19,
    kRelu6 = 21,
    kReshape = 22,
    kResizeBilinear = 23,
    kPad = 34,
    kMean = 40,
    kPrelu = 54,
};
enum TensorType { kFloat32 = 0, kFloat16 = 1, kInt32 = 2 };

float half_to_float(std::uint16_t half) {
    const std::uint32_t exponent = (half >> 10) & 0x1f;
    const std::uint32_t mantissa = half & 0x3ff;
    float value;
    if (exponent == 0) {
        value = std::ldexp(static_cast<float>(mantissa), -24);
    } else if (exponent == 31) {
        value = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    } else {
        value = std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
    }
    return (half & 0x8000) ? -value : value;
}

std::pair<float, float> activation_range(int fused) {
    const float inf = std::numeric_limits<float>::infinity();
    switch (fused) {
        case 0: return {-inf, inf};
        case 1: return {0.0f, inf};
        case 2: return {-1.0f, 1.0f};
        case 3: return {0.0f, 6.0f};
        default: throw ModelError("unsupported fused activation " + std::to_string(fused));
    }
}

void check(xnn_status status, const char* what) {
    if (status != xnn_status_success) {
        throw ModelError(std::string("XNNPACK refused ") + what + " (status " + std::to_string(status) + ")");
    }
}

struct Tensor {
    std::vector<int> shape;
    int type = 0;
    const std::uint8_t* data = nullptr;  // a constant's bytes in the file
    std::size_t bytes = 0;
    std::vector<float> widened;  // an fp16 constant as fp32
    std::uint32_t id = XNN_INVALID_VALUE_ID;
};

std::size_t element_count(const std::vector<int>& shape) {
    std::size_t count = 1;
    for (int dim : shape) {
        if (dim < 0) throw ModelError("a tensor has a dynamic shape");
        count *= static_cast<std::size_t>(dim);
    }
    return count;
}

std::vector<std::size_t> dims(const std::vector<int>& shape) { return {shape.begin(), shape.end()}; }

// A model output made of other tensors joined along axis 1 ([1, N_i, C] parts).
struct HostConcat {
    int output;
    std::vector<int> parts;
};

}  // namespace

std::size_t TensorView::size() const { return element_count(shape); }

struct TfliteModel::State {
    std::string name;
    std::vector<Tensor> tensors;
    std::vector<int> inputs;
    std::vector<int> outputs;
    std::vector<HostConcat> concats;
    std::map<int, std::vector<float>> storage;  // inputs, outputs and concat parts
    xnn_subgraph_t subgraph = nullptr;
    xnn_runtime_t runtime = nullptr;

    ~State() {
        if (runtime) xnn_delete_runtime(runtime);
        if (subgraph) xnn_delete_subgraph(subgraph);
    }
};

void initialise_runtime() {
    static std::once_flag once;
    static xnn_status status = xnn_status_success;
    std::call_once(once, [] { status = xnn_initialize(nullptr); });
    if (status != xnn_status_success) {
        throw ModelError("XNNPACK cannot run on this processor (status " + std::to_string(status) + ")");
    }
}

namespace {

void build(TfliteModel::State& m, const std::vector<unsigned char>& file) {
    if (file.size() < 8 || std::memcmp(file.data() + 4, "TFL3", 4) != 0) throw ModelError("not a .tflite file");
    const FlatBuffer fb{file.data(), file.size()};
    const std::size_t root = fb.at<std::uint32_t>(0);

    std::vector<int> codes;  // operator code per opcode index
    for (std::size_t code : fb.tables(root, 1)) {
        const int deprecated = fb.scalar<std::int8_t>(code, 0);
        codes.push_back(std::max(deprecated, fb.scalar<std::int32_t>(code, 3, deprecated)));
    }
    const auto buffers = fb.tables(root, 4);
    const auto subgraphs = fb.tables(root, 2);
    if (subgraphs.size() != 1) throw ModelError("the model has more than one graph");
    const std::size_t graph = subgraphs[0];

    for (std::size_t t : fb.tables(graph, 0)) {
        Tensor tensor;
        tensor.shape = fb.ints(t, 0);
        tensor.type = fb.scalar<std::int8_t>(t, 1);
        const auto buffer = fb.scalar<std::uint32_t>(t, 2);
        if (buffer < buffers.size()) {
            const auto [start, count] = fb.vector(buffers[buffer], 0);
            if (count) {
                if (start + count > file.size()) throw ModelError("a weight buffer runs past the end of the file");
                tensor.data = file.data() + start;
                tensor.bytes = count;
            }
        }
        m.tensors.push_back(std::move(tensor));
    }
    m.inputs = fb.ints(graph, 1);
    m.outputs = fb.ints(graph, 2);
    const auto tensor = [&](int index) -> Tensor& {
        if (index < 0 || static_cast<std::size_t>(index) >= m.tensors.size()) throw ModelError("bad tensor index");
        return m.tensors[static_cast<std::size_t>(index)];
    };
    const auto code_of = [&](std::size_t op) {
        const auto index = fb.scalar<std::uint32_t>(op, 0);
        if (index >= codes.size()) throw ModelError("bad operator code index");
        return codes[index];
    };

    // Fold fp16 weights into fp32 constants and set the output concatenations aside.
    std::vector<std::size_t> graph_ops;
    for (std::size_t op : fb.tables(graph, 3)) {
        const int code = code_of(op);
        const auto in = fb.ints(op, 1);
        const auto out = fb.ints(op, 2);
        if (in.empty() || out.empty()) throw ModelError("an operator without inputs or outputs");
        if (code == kDequantize) {
            const Tensor& half = tensor(in[0]);
            if (half.type != kFloat16 || !half.data)
                throw ModelError("DEQUANTIZE of something other than fp16 weights");
            Tensor& wide = tensor(out[0]);
            wide.widened.resize(half.bytes / 2);
            for (std::size_t i = 0; i < wide.widened.size(); ++i) {
                std::uint16_t bits;
                std::memcpy(&bits, half.data + 2 * i, 2);
                wide.widened[i] = half_to_float(bits);
            }
            continue;
        }
        if (code == kConcatenation) {
            if (std::find(m.outputs.begin(), m.outputs.end(), out[0]) == m.outputs.end()) {
                throw ModelError("CONCATENATION inside the graph is not supported");
            }
            if (fb.scalar<std::int32_t>(fb.reference(op, 4), 0) != 1) throw ModelError("CONCATENATION only on axis 1");
            m.concats.push_back({out[0], in});
            continue;
        }
        graph_ops.push_back(op);
    }

    // The values the caller reads and writes: inputs, outputs, and the parts of joined outputs.
    std::vector<int> external_outputs;
    for (int o : m.outputs) {
        const bool joined =
            std::any_of(m.concats.begin(), m.concats.end(), [&](const HostConcat& c) { return c.output == o; });
        if (!joined) external_outputs.push_back(o);
    }
    for (const auto& c : m.concats) external_outputs.insert(external_outputs.end(), c.parts.begin(), c.parts.end());
    std::map<int, std::uint32_t> external_ids;
    std::uint32_t next_id = 0;
    for (int i : m.inputs) external_ids[i] = next_id++;
    for (int o : external_outputs) external_ids[o] = next_id++;
    check(xnn_create_subgraph(next_id, 0, &m.subgraph), "the subgraph");

    // XNNPACK's shapes differ from the file's in two places: MEAN over H and W keeps [N, 1, 1, C],
    // and a PReLU slope is one-dimensional.
    std::map<int, std::vector<std::size_t>> shape_override;
    for (std::size_t op : graph_ops) {
        const auto in = fb.ints(op, 1);
        const auto out = fb.ints(op, 2);
        if (code_of(op) == kMean) {
            const auto& shape = tensor(in.at(0)).shape;
            if (shape.size() != 4) throw ModelError("MEAN of a tensor that is not NHWC");
            shape_override[out[0]] = {std::size_t(shape[0]), 1, 1, std::size_t(shape[3])};
        }
        if (code_of(op) == kPrelu) {
            const auto& shape = tensor(in.at(1)).shape;
            if (shape.empty()) throw ModelError("PRELU without a slope shape");
            shape_override[in[1]] = {std::size_t(shape.back())};
        }
    }

    const auto value = [&](int index) -> std::uint32_t {
        Tensor& t = tensor(index);
        if (t.id != XNN_INVALID_VALUE_ID) return t.id;
        const auto found = shape_override.find(index);
        const std::vector<std::size_t> shape = found != shape_override.end() ? found->second : dims(t.shape);
        const void* data = nullptr;
        if (!t.widened.empty()) {
            data = t.widened.data();
        } else if (t.data && t.type == kFloat32) {
            data = t.data;
        } else if (t.data) {
            throw ModelError("a constant of unsupported type " + std::to_string(t.type));
        }
        std::uint32_t external = XNN_INVALID_VALUE_ID;
        std::uint32_t flags = 0;
        if (const auto ext = external_ids.find(index); ext != external_ids.end()) {
            external = ext->second;
            const bool input = std::find(m.inputs.begin(), m.inputs.end(), index) != m.inputs.end();
            flags = input ? XNN_VALUE_FLAG_EXTERNAL_INPUT : XNN_VALUE_FLAG_EXTERNAL_OUTPUT;
        }
        check(xnn_define_tensor_value(m.subgraph, xnn_datatype_fp32, shape.size(), shape.data(), data, external, flags,
                                      &t.id),
              "a tensor");
        return t.id;
    };
    const auto optional_value = [&](const std::vector<int>& in, std::size_t at) {
        return in.size() > at && in[at] >= 0 ? value(in[at]) : XNN_INVALID_VALUE_ID;
    };
    for (int i : m.inputs) value(i);
    for (int o : external_outputs) value(o);

    const float inf = std::numeric_limits<float>::infinity();
    for (std::size_t op : graph_ops) {
        const int code = code_of(op);
        const auto in = fb.ints(op, 1);
        const auto out = fb.ints(op, 2);
        const std::size_t options = fb.reference(op, 4);
        const auto padding = [&] {
            return fb.scalar<std::int8_t>(options, 0) == 0 ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0u;
        };
        const auto need_inputs = [&](std::size_t n, const char* name) {
            if (in.size() < n) throw ModelError(std::string(name) + " with too few inputs");
        };
        switch (code) {
            case kConv2d: {
                need_inputs(2, "CONV_2D");
                const Tensor& w = tensor(in[1]);  // [O, KH, KW, I]
                if (w.shape.size() != 4) throw ModelError("CONV_2D weights are not 4-D");
                const auto [lo, hi] = activation_range(fb.scalar<std::int8_t>(options, 3));
                check(xnn_define_convolution_2d(
                          m.subgraph, 0, 0, 0, 0, w.shape[1], w.shape[2], fb.scalar<std::int32_t>(options, 2),
                          fb.scalar<std::int32_t>(options, 1), fb.scalar<std::int32_t>(options, 5, 1),
                          fb.scalar<std::int32_t>(options, 4, 1), 1, w.shape[3], w.shape[0], lo, hi, value(in[0]),
                          value(in[1]), optional_value(in, 2), value(out[0]), padding()),
                      "a convolution");
                break;
            }
            case kDepthwiseConv2d: {
                need_inputs(2, "DEPTHWISE_CONV_2D");
                const Tensor& x = tensor(in[0]);
                const Tensor& w = tensor(in[1]);  // [1, KH, KW, C * M]
                if (w.shape.size() != 4 || x.shape.size() != 4)
                    throw ModelError("DEPTHWISE_CONV_2D shapes are not 4-D");
                const auto [lo, hi] = activation_range(fb.scalar<std::int8_t>(options, 4));
                check(xnn_define_depthwise_convolution_2d(
                          m.subgraph, 0, 0, 0, 0, w.shape[1], w.shape[2], fb.scalar<std::int32_t>(options, 2),
                          fb.scalar<std::int32_t>(options, 1), fb.scalar<std::int32_t>(options, 6, 1),
                          fb.scalar<std::int32_t>(options, 5, 1), fb.scalar<std::int32_t>(options, 3, 1), x.shape[3],
                          lo, hi, value(in[0]), value(in[1]), optional_value(in, 2), value(out[0]), padding()),
                      "a depthwise convolution");
                break;
            }
            case kAdd: {
                need_inputs(2, "ADD");
                const auto [lo, hi] = activation_range(fb.scalar<std::int8_t>(options, 0));
                check(xnn_define_add2(m.subgraph, lo, hi, value(in[0]), value(in[1]), value(out[0]), 0), "an addition");
                break;
            }
            case kMaxPool2d: {
                const auto [lo, hi] = activation_range(fb.scalar<std::int8_t>(options, 5));
                check(xnn_define_max_pooling_2d(
                          m.subgraph, 0, 0, 0, 0, fb.scalar<std::int32_t>(options, 4),
                          fb.scalar<std::int32_t>(options, 3), fb.scalar<std::int32_t>(options, 2),
                          fb.scalar<std::int32_t>(options, 1), 1, 1, lo, hi, value(in[0]), value(out[0]), padding()),
                      "a max pooling");
                break;
            }
            case kMean: {
                need_inputs(2, "MEAN");
                const Tensor& axes = tensor(in[1]);
                std::int32_t axis[2] = {0, 0};
                if (axes.bytes != sizeof axis) throw ModelError("MEAN over other than two axes");
                std::memcpy(axis, axes.data, sizeof axis);
                if (axis[0] != 1 || axis[1] != 2) throw ModelError("MEAN over other axes than height and width");
                check(xnn_define_global_average_pooling_2d(m.subgraph, -inf, inf, value(in[0]), value(out[0]), 0),
                      "a global average pooling");
                break;
            }
            case kFullyConnected: {
                need_inputs(2, "FULLY_CONNECTED");
                const auto [lo, hi] = activation_range(fb.scalar<std::int8_t>(options, 0));
                check(xnn_define_fully_connected(m.subgraph, lo, hi, value(in[0]), value(in[1]), optional_value(in, 2),
                                                 value(out[0]), 0),
                      "a fully connected layer");
                break;
            }
            case kLogistic: check(xnn_define_sigmoid(m.subgraph, value(in[0]), value(out[0]), 0), "a sigmoid"); break;
            case kRelu:
                check(xnn_define_clamp(m.subgraph, 0.0f, inf, value(in[0]), value(out[0]), 0), "a clamp");
                break;
            case kRelu6:
                check(xnn_define_clamp(m.subgraph, 0.0f, 6.0f, value(in[0]), value(out[0]), 0), "a clamp");
                break;
            case kPrelu:
                need_inputs(2, "PRELU");
                check(xnn_define_prelu(m.subgraph, value(in[0]), value(in[1]), value(out[0]), 0), "a PReLU");
                break;
            case kPad: {
                need_inputs(2, "PAD");
                const std::size_t rank = tensor(in[0]).shape.size();
                const Tensor& paddings = tensor(in[1]);  // [rank, 2] int32
                std::vector<std::int32_t> raw(rank * 2);
                if (paddings.type != kInt32 || paddings.bytes != raw.size() * 4) {
                    throw ModelError("PAD with paddings that are not constant int32");
                }
                std::memcpy(raw.data(), paddings.data, paddings.bytes);
                std::vector<std::size_t> before(rank), after(rank);
                for (std::size_t i = 0; i < rank; ++i) {
                    before[i] = static_cast<std::size_t>(raw[2 * i]);
                    after[i] = static_cast<std::size_t>(raw[2 * i + 1]);
                }
                check(xnn_define_static_constant_pad(m.subgraph, before.data(), after.data(), 0.0f, value(in[0]),
                                                     value(out[0]), 0),
                      "a padding");
                break;
            }
            case kReshape: {
                const auto shape = dims(tensor(out[0]).shape);
                check(xnn_define_static_reshape(m.subgraph, shape.size(), shape.data(), value(in[0]), value(out[0]), 0),
                      "a reshape");
                break;
            }
            case kResizeBilinear: {
                const Tensor& y = tensor(out[0]);
                if (y.shape.size() != 4) throw ModelError("RESIZE_BILINEAR of a tensor that is not NHWC");
                const bool align_corners = fb.scalar<std::int8_t>(options, 2) != 0;
                const bool half_pixel = fb.scalar<std::int8_t>(options, 3) != 0;
                const std::uint32_t flags =
                    align_corners ? XNN_FLAG_ALIGN_CORNERS : (half_pixel ? 0 : XNN_FLAG_TENSORFLOW_LEGACY_MODE);
                check(xnn_define_static_resize_bilinear_2d(m.subgraph, y.shape[1], y.shape[2], value(in[0]),
                                                           value(out[0]), flags),
                      "a bilinear resize");
                break;
            }
            default: throw ModelError("unsupported operator " + std::to_string(code));
        }
    }

    check(xnn_create_runtime_v2(m.subgraph, nullptr, 0, &m.runtime), "the runtime");
    std::vector<xnn_external_value> externals;
    for (const auto& [index, id] : external_ids) {
        // XNNPACK may read up to XNN_EXTRA_BYTES past the end of a buffer.
        auto& buffer = m.storage[index];
        buffer.assign(element_count(tensor(index).shape) + XNN_EXTRA_BYTES / sizeof(float), 0.0f);
        externals.push_back({id, buffer.data()});
    }
    for (const auto& c : m.concats) {
        std::size_t parts = 0;
        for (int p : c.parts) parts += element_count(tensor(p).shape);
        if (parts != element_count(tensor(c.output).shape)) throw ModelError("CONCATENATION parts do not add up");
        m.storage[c.output].assign(parts, 0.0f);
    }
    check(xnn_setup_runtime(m.runtime, externals.size(), externals.data()), "the runtime's buffers");
    // XNNPACK packed the weights into its own buffers; the widened copies are no longer needed.
    for (auto& t : m.tensors) {
        std::vector<float>().swap(t.widened);
        t.data = nullptr;
    }
}

}  // namespace

TfliteModel::TfliteModel(std::unique_ptr<State> state) : state_(std::move(state)) {}
TfliteModel::~TfliteModel() = default;

std::unique_ptr<TfliteModel> TfliteModel::from_bytes(std::vector<unsigned char> bytes, const std::string& name) {
    initialise_runtime();
    auto state = std::make_unique<State>();
    state->name = name;
    try {
        build(*state, bytes);
    } catch (const ModelError& error) {
        throw ModelError(name + ": " + error.what());
    }
    return std::unique_ptr<TfliteModel>(new TfliteModel(std::move(state)));
}

std::unique_ptr<TfliteModel> TfliteModel::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ModelError("cannot read " + file.string());
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return from_bytes(std::move(bytes), file.filename().string());
}

TensorView TfliteModel::input(std::size_t index) {
    const int tensor = state_->inputs.at(index);
    return {state_->storage[tensor].data(), state_->tensors[static_cast<std::size_t>(tensor)].shape};
}

TensorView TfliteModel::output(std::size_t index) {
    const int tensor = state_->outputs.at(index);
    return {state_->storage[tensor].data(), state_->tensors[static_cast<std::size_t>(tensor)].shape};
}

std::size_t TfliteModel::output_count() const { return state_->outputs.size(); }

void TfliteModel::run() {
    if (xnn_invoke_runtime(state_->runtime) != xnn_status_success) throw ModelError(state_->name + ": the run failed");
    for (const auto& c : state_->concats) {
        float* into = state_->storage[c.output].data();
        for (int part : c.parts) {
            const std::size_t count = element_count(state_->tensors[static_cast<std::size_t>(part)].shape);
            std::copy_n(state_->storage[part].begin(), count, into);
            into += count;
        }
    }
}

}  // namespace vision
