/*
 * Wraps a real platform so that what a run writes also reaches a trace log. The create calls ask
 * the wrapped system for the file first and, when that succeeds, hand back a sink that owns it,
 * reports each block to the log and then passes the block on. Reading and diagnostics go straight
 * through. The sinks and the platform share one log by reference, so the log has to outlive them
 * all.
 */
#include "trace/trace_platform.hpp"

namespace kelv {
namespace {

// An output whose bytes also go to the trace, for a plain output file (byte_sink) and for the
// NC output written beside the file it replaces (replacement_sink).
template <typename sink_type> class traced_writes : public sink_type {
  public:
    traced_writes(std::unique_ptr<sink_type> file, trace_log& log)
        : file(std::move(file)), log(log) {}

    bool write(const std::uint8_t* data, std::size_t size) override {
        // The log sees the bytes before the file does, so they appear in the trace even when the
        // write then returns false.
        log.nc_written({reinterpret_cast<const char*>(data), size});
        return file->write(data, size);
    }
    bool close() override { return file->close(); }

  protected:
    // Protected so that traced_replacement can forward its extra calls to the same owned file.
    std::unique_ptr<sink_type> file;

  private:
    trace_log& log;
};

using traced_sink = traced_writes<byte_sink>;

class traced_replacement final : public traced_writes<replacement_sink> {
  public:
    using traced_writes::traced_writes;
    bool commit() override { return file->commit(); }
    file_identity identity() const override { return file->identity(); }
    file_identity replaced_identity() const override { return file->replaced_identity(); }
};

} // namespace

std::unique_ptr<replacement_sink> trace_platform::create_replacement(const std::string& name,
                                                                     int& error) {
    std::unique_ptr<replacement_sink> file = system.create_replacement(name, error);
    // A failed creation is passed on as null with `error` as the system set it; wrapping it would
    // give a sink that dereferences null on its first write.
    if (file == nullptr) {
        return nullptr;
    }
    return std::make_unique<traced_replacement>(std::move(file), log);
}

std::unique_ptr<byte_source> trace_platform::open_input(const std::string& name, int& error) {
    return system.open_input(name, error);
}

std::unique_ptr<byte_sink> trace_platform::create_output(const std::string& name, int& error) {
    std::unique_ptr<byte_sink> file = system.create_output(name, error);
    if (file == nullptr) {
        return nullptr;
    }
    return std::make_unique<traced_sink>(std::move(file), log);
}

// The text is not forwarded to `system`: the log takes it over.
void trace_platform::console_write(std::string_view text) {
    log.console_text(text);
}

void trace_platform::report_error(std::string_view word, int error) {
    log.error_report(word, error);
    system.report_error(word, error);
}

void trace_platform::diagnostic_write(std::string_view line) {
    system.diagnostic_write(line);
}

byte_source& trace_platform::console_input() {
    return system.console_input();
}

} // namespace kelv
