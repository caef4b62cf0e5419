#include "support/cli_runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <grp.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::vector<std::string> MergedEnvironment(const RunOptions &options,
                                           const std::string &simulator) {
    std::vector<std::string> settings = options.environment;
    bool simulatorChosen = std::any_of(settings.begin(), settings.end(), [](const std::string &s) {
        return s.rfind("ZENTRAV_SIM=", 0) == 0;
    });
    if (!simulatorChosen) {
        settings.push_back("ZENTRAV_SIM=" + simulator);
    }
    std::vector<std::string> merged;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool replaced = std::any_of(settings.begin(), settings.end(), [&](const std::string &s) {
            return s.substr(0, s.find('=')) == name;
        });
        if (!replaced) {
            merged.push_back(text);
        }
    }
    merged.insert(merged.end(), settings.begin(), settings.end());
    return merged;
}

struct ChildArguments {
    std::vector<std::string> words;
    std::vector<std::string> environment;
    std::vector<char *> argv;
    std::vector<char *> envp;
    ChildArguments(const std::string &program, const std::vector<std::string> &args,
                   const RunOptions &options)
        : words{program}, environment(MergedEnvironment(options, SimulatorPath())) {
        words.insert(words.end(), args.begin(), args.end());
        for (std::string &word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        for (std::string &entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
    }
};

[[noreturn]] void ExecChild(ChildArguments &child, const RunOptions &options) {
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
        _exit(126);
    }
    if (options.asNobody && geteuid() == 0) {
        const gid_t none = 65534;
        if (setgroups(1, &none) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(125);
        }
    }
    execve(child.argv[0], child.argv.data(), child.envp.data());
    _exit(127);
}

// Reads the given descriptors until all reach end of file or the deadline passes; calls
// poke after every read.
bool Collect(std::vector<int> fds, std::vector<std::string *> outputs, int timeoutMs,
             const std::function<void()> &poke = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!fds.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            return false;
        }
        std::vector<pollfd> waits;
        for (int fd : fds) {
            waits.push_back({fd, POLLIN, 0});
        }
        int ready = poll(waits.data(), waits.size(), static_cast<int>(std::min<long>(left, 500)));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        for (size_t i = waits.size(); i-- > 0;) {
            if (waits[i].revents == 0) {
                continue;
            }
            char buffer[65536];
            ssize_t got = read(waits[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                outputs[i]->append(buffer, static_cast<size_t>(got));
                if (poke) {
                    poke();
                }
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // A pty master reads EIO once the child side is closed.
                fds.erase(fds.begin() + static_cast<long>(i));
                outputs.erase(outputs.begin() + static_cast<long>(i));
            }
        }
    }
    return true;
}

void Finish(pid_t pid, bool collected, RunResult &result) {
    if (!collected) {
        result.timedOut = true;
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

} // namespace

bool RunningAsRoot() {
    return geteuid() == 0;
}

std::string ZentravPath() {
    return ZENTRAV_CLI_PATH;
}

std::string SimulatorPath() {
#ifdef ZENTRAV_SIM_PATH
    return ZENTRAV_SIM_PATH;
#else
    return "";
#endif
}

RunResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                     const RunOptions &options) {
    ChildArguments child(program, args, options);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = fork();
    if (pid == 0) {
        int nothing =
            open(options.inputPath.empty() ? "/dev/null" : options.inputPath.c_str(), O_RDONLY);
        dup2(nothing, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (options.signalGroup) {
            setpgid(0, 0);
        }
        ExecChild(child, options);
    }
    if (options.signalGroup) {
        setpgid(pid, pid); // also here: no signal before the child's own call
    }
    close(out[1]);
    close(err[1]);
    RunResult result;
    bool signalled = false;
    auto poke = [&] {
        if (options.signal != 0 && !signalled &&
            (result.out.find(options.signalWhen) != std::string::npos ||
             result.err.find(options.signalWhen) != std::string::npos)) {
            signalled = true;
            kill(options.signalGroup ? -pid : pid, options.signal);
        }
    };
    bool collected = Collect({out[0], err[0]}, {&result.out, &result.err}, options.timeoutMs, poke);
    close(out[0]);
    close(err[0]);
    Finish(pid, collected, result);
    return result;
}

RunResult RunZentrav(const std::vector<std::string> &args, const RunOptions &options) {
    return RunProgram(ZentravPath(), args, options);
}

RunResult RunZentravOnTerminal(const std::vector<std::string> &args, const RunOptions &options) {
    ChildArguments child(ZentravPath(), args, options);
    struct winsize size = {24, 80, 0, 0};
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (pid == 0) {
        // What a user's terminal does with the output is not under test: keep it raw so
        // the bytes read are the bytes written.
        struct termios mode;
        if (tcgetattr(0, &mode) == 0) {
            cfmakeraw(&mode);
            tcsetattr(0, TCSANOW, &mode);
        }
        ExecChild(child, options);
    }
    if (!options.terminalInput.empty()) {
        ssize_t ignored = write(master, options.terminalInput.data(), options.terminalInput.size());
        (void)ignored;
    }
    RunResult result;
    bool signalled = false;
    auto poke = [&] {
        if (options.signal != 0 && !signalled &&
            result.out.find(options.signalWhen) != std::string::npos) {
            signalled = true;
            kill(options.signalGroup ? -pid : pid, options.signal);
        }
    };
    bool collected = Collect({master}, {&result.out}, options.timeoutMs, poke);
    close(master);
    Finish(pid, collected, result);
    return result;
}

pid_t SpawnZentrav(const std::vector<std::string> &args,
                   const std::vector<std::string> &environment, const std::string &errPath) {
    RunOptions options;
    options.environment = environment;
    ChildArguments child(ZentravPath(), args, options);
    pid_t pid = fork();
    if (pid == 0) {
        int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, 0);
        dup2(nothing, 1);
        if (!errPath.empty()) {
            dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        }
        ExecChild(child, options);
    }
    return pid;
}

int WaitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}
