#include "camera.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cctype>

namespace detector {

namespace {

bool contains(const std::string& text, const char* part) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find(part) != std::string::npos;
}

// Everything after the source. videorate's max-rate drops frames (it implies drop-only) before
// decoding and conversion, so those run on at most 4 frames a second.
constexpr const char* kTail =
    "videorate max-rate=4 ! decodebin ! videoconvert ! videoscale ! "
    "video/x-raw,format=RGB,width=320,pixel-aspect-ratio=1/1 ! "
    "appsink name=frames max-buffers=1 drop=true sync=false";
// What the camera is asked for: 320 x 240 at a low rate where it offers that, else what it has.
constexpr const char* kCameraCaps =
    "video/x-raw,width=320,height=240,framerate=[1/1,15/1];image/jpeg,width=320,height=240,framerate=[1/1,15/1];"
    "video/x-raw,width=320,height=240;image/jpeg,width=320,height=240;video/x-raw;image/jpeg";

}  // namespace

CameraFailure classify_camera_error(bool resource, int code, const std::string& text) {
    if (resource) {
        if (code == GST_RESOURCE_ERROR_NOT_FOUND) return CameraFailure::kNoCamera;
        if (code == GST_RESOURCE_ERROR_BUSY) return CameraFailure::kBusy;
        if (code == GST_RESOURCE_ERROR_NOT_AUTHORIZED) return CameraFailure::kPermission;
    }
    if (contains(text, "busy")) return CameraFailure::kBusy;
    if (contains(text, "permission denied") || contains(text, "not authorized") || contains(text, "not permitted")) {
        return CameraFailure::kPermission;
    }
    if (contains(text, "no such file") || contains(text, "no such device") || contains(text, "not found")) {
        return CameraFailure::kNoCamera;
    }
    return CameraFailure::kOther;
}

CameraFrame::CameraFrame(GstSample* sample, vision::Image image, GstBuffer* buffer, GstMapInfo map)
    : sample_(sample), image_(image), buffer_(buffer), map_(map) {}

CameraFrame::~CameraFrame() {
    gst_buffer_unmap(buffer_, &map_);
    gst_sample_unref(sample_);
}

struct Camera::State {
    CameraSource source;
    Events events;
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
    guint bus_watch = 0;
    bool failed = false;

    void fail(CameraFailure kind, const std::string& text) {
        if (failed) return;
        failed = true;
        events.failed(kind, text);
    }
};

namespace {

// The camera's source element: PipeWire's camera where PipeWire offers one (it lets the live
// monitor's preview share it), else the first V4L2 device. nullptr when there is none.
GstElement* camera_element() {
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GstElement* chosen = nullptr;
    if (gst_device_monitor_start(monitor)) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        GstElement* fallback = nullptr;
        for (GList* item = devices; item; item = item->next) {
            GstElement* element = gst_device_create_element(GST_DEVICE(item->data), nullptr);
            if (!element) continue;
            GstElementFactory* factory = gst_element_get_factory(element);
            const bool pipewire = factory && g_strcmp0(GST_OBJECT_NAME(factory), "pipewiresrc") == 0;
            if (pipewire && !chosen) {
                chosen = element;
            } else if (!pipewire && !fallback) {
                fallback = element;
            } else {
                gst_object_unref(element);
            }
        }
        g_list_free_full(devices, gst_object_unref);
        gst_device_monitor_stop(monitor);
        if (chosen) {
            if (fallback) gst_object_unref(fallback);
        } else {
            chosen = fallback;
        }
    }
    gst_object_unref(monitor);
    return chosen;
}

gboolean on_bus_message(GstBus*, GstMessage* message, gpointer data) {
    auto* state = static_cast<Camera::State*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            const std::string text = std::string(error->message) + (debug ? std::string(" [") + debug + "]" : "");
            const CameraFailure kind = classify_camera_error(error->domain == GST_RESOURCE_ERROR, error->code, text);
            g_clear_error(&error);
            g_free(debug);
            state->fail(kind, text);
            break;
        }
        case GST_MESSAGE_EOS:
            if (state->events.ended) state->events.ended();
            break;
        default: break;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

Camera::Camera(CameraSource source, Events events) : state_(std::make_unique<State>()) {
    state_->source = std::move(source);
    state_->events = std::move(events);
}

Camera::~Camera() {
    if (state_->bus_watch) g_source_remove(state_->bus_watch);
    if (state_->pipeline) {
        gst_element_set_state(state_->pipeline, GST_STATE_NULL);
        gst_object_unref(state_->pipeline);
    }
    if (state_->sink) gst_object_unref(state_->sink);
}

void Camera::start() {
    State& s = *state_;
    std::string head;
    GstElement* device = nullptr;
    switch (s.source.kind) {
        case CameraSource::Kind::kTestPattern:
            head = "videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,framerate=15/1";
            break;
        case CameraSource::Kind::kVideoFile: head = "filesrc name=file ! decodebin"; break;
        case CameraSource::Kind::kDevice:
            device = camera_element();
            if (!device) return s.fail(CameraFailure::kNoCamera, "no video capture device");
            head = std::string("capsfilter name=camera caps=\"") + kCameraCaps + "\"";
            break;
    }
    GError* error = nullptr;
    const std::string description = head + " ! " + kTail;
    GstElement* chain = gst_parse_launch(description.c_str(), &error);
    if (!chain || error) {
        const std::string text = error ? error->message : "unknown reason";
        g_clear_error(&error);
        if (device) gst_object_unref(device);
        if (chain) gst_object_unref(chain);
        return s.fail(CameraFailure::kOther, "the capture pipeline cannot be built: " + text);
    }
    s.pipeline = chain;
    if (device) {
        // The parsed chain starts with the caps filter; the device goes before it.
        GstElement* first = gst_bin_get_by_name(GST_BIN(chain), "camera");
        gst_bin_add(GST_BIN(chain), device);
        const bool linked = first && gst_element_link(device, first);
        if (first) gst_object_unref(first);
        if (!linked) return s.fail(CameraFailure::kOther, "the camera's source cannot be linked");
    }
    if (s.source.kind == CameraSource::Kind::kVideoFile) {
        GstElement* file = gst_bin_get_by_name(GST_BIN(chain), "file");
        g_object_set(file, "location", s.source.video_file.c_str(), nullptr);
        gst_object_unref(file);
    }
    s.sink = gst_bin_get_by_name(GST_BIN(chain), "frames");
    // A file plays at its own pace rather than as fast as it decodes.
    g_object_set(s.sink, "sync", s.source.kind == CameraSource::Kind::kVideoFile, nullptr);
    GstBus* bus = gst_element_get_bus(chain);
    s.bus_watch = gst_bus_add_watch(bus, on_bus_message, &s);
    gst_object_unref(bus);
    if (gst_element_set_state(chain, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The error message on the bus says why; it comes through the watch. If it never does,
        // the program's start timeout reports the failure.
        GstBus* errors = gst_element_get_bus(chain);
        GstMessage* message = gst_bus_pop_filtered(errors, GST_MESSAGE_ERROR);
        if (message) {
            on_bus_message(errors, message, &s);
            gst_message_unref(message);
        }
        gst_object_unref(errors);
        s.fail(CameraFailure::kOther, "the camera could not be started");
    }
}

std::unique_ptr<CameraFrame> Camera::take_frame() {
    if (!state_->sink || state_->failed) return nullptr;
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(state_->sink), 0);
    if (!sample) return nullptr;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
        !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_sample_unref(sample);
        return nullptr;
    }
    const vision::Image image{map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                              GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)};
    return std::make_unique<CameraFrame>(sample, image, buffer, map);
}

}  // namespace detector
