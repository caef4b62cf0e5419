// send: one command sentence of the user's making through CreateNMEAPkt and WriteToCom.
#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "ZentravComm.h"
#include "cli_common.h"
#include "commands.h"
#include "device.h"
#include "sendtrace.h"
#include "text.h"

namespace zentrav {

namespace {

// What CreateNMEAPkt can take: 1011 characters before the checksum and line end.
constexpr size_t kMaxSentenceLength = 1011;

struct SendOptions {
    PortOptions port;
    std::string sentence;
    std::string kind = "0x20";
    int attempts = 1;
    unsigned int totalTime = 1500;
    unsigned int idleTime = 1500;
};

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// "$PZRV997*", "PZRV997" and "$PZRV997*2B" all become "$PZRV997*": the library adds the
// checksum and the line end.
std::string SentenceBody(const std::string &text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E) {
            throw Failure(kExitUsage, "send: the sentence may hold printable ASCII only (one "
                                      "sentence, no line end)");
        }
    }
    std::string body = text;
    if (body.empty() || body[0] != '$') {
        body.insert(body.begin(), '$');
    }
    size_t star = body.find('*');
    if (star == std::string::npos) {
        body += '*';
    } else if (body.size() == star + 3 && IsHexDigit(body[star + 1]) &&
               IsHexDigit(body[star + 2])) {
        body.resize(star + 1);
    } else if (body.size() != star + 1) {
        throw Failure(kExitUsage, "send: text after '*' must be the two checksum digits");
    }
    if (body.size() > kMaxSentenceLength) {
        throw Failure(kExitUsage, "send: the sentence is longer than " +
                                      std::to_string(kMaxSentenceLength) + " characters");
    }
    return body;
}

int Checksum(const std::string &body) {
    int sum = 0;
    for (size_t i = 1; i < body.size() && body[i] != '*'; ++i) {
        sum ^= static_cast<unsigned char>(body[i]);
    }
    return sum;
}

// CreateNMEAPkt takes a printf format: the user's "%" must not reach it as a conversion.
std::string AsFormat(const std::string &body) {
    std::string format;
    for (char c : body) {
        format += c;
        if (c == '%') {
            format += '%';
        }
    }
    return format;
}

void RunSend(const SendOptions &options) {
    std::string body = SentenceBody(options.sentence);
    std::optional<uint32_t> kind = ParseUnsigned32(options.kind);
    if (!kind) {
        throw Failure(kExitUsage, "send: --kind takes a number (0x20, 0x8000, ...)");
    }
    if (options.attempts == 0 || options.attempts < -1 || options.attempts > 0x7FFF) {
        throw Failure(kExitUsage, "send: --attempts takes 1 to 32767, or -1 for as many as fit "
                                  "in the total time");
    }
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%02X", Checksum(body));

    std::shared_ptr<SendTrace> trace;
    int result;
    {
        DeviceConnection device(options.port);
        trace = device.trace();
        CreateNMEAPkt(kSlot, AsFormat(body).c_str());
        int attempts = static_cast<int>(static_cast<uint32_t>(options.attempts) << 16);
        result = WriteToCom(PortAndFamilyOf(kSlot, kFamily), attempts, static_cast<int>(*kind),
                            options.totalTime, options.idleTime, device.handle());
    }
    std::printf("sent    %s%s\n", body.c_str(), checksum);
    for (const std::string &line :
         trace != nullptr ? trace->DeviceLines() : std::vector<std::string>()) {
        std::printf("reply   %s\n", Printable(line).c_str());
    }
    std::printf("result  %s\n", ResultText(result).c_str());
    std::fflush(stdout);
    if (result != API_SUCCESS) {
        throw OperationFailure("send", result);
    }
}

} // namespace

void AddSendCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<SendOptions>();
    CLI::App *command =
        app.add_subcommand("send", "Send one command sentence and report the exchange");
    AddPortOptions(*command, options->port);
    command->add_option("SENTENCE", options->sentence, "Sentence such as '$PZRV997*'")->required();
    command->add_option("--kind", options->kind, "Reply kind of the exchange (bit mask)")
        ->capture_default_str();
    command->add_option("--attempts", options->attempts, "Number of attempts")
        ->capture_default_str();
    command->add_option("--total", options->totalTime, "Total time in ms")->capture_default_str();
    command->add_option("--idle", options->idleTime, "Idle time in ms")->capture_default_str();
    command->callback([&action, options] { action = [options] { RunSend(*options); }; });
}

} // namespace zentrav
