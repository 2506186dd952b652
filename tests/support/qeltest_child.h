// qeltest_child.h - a child process of a test, run from its executable with a pipe to its
// standard input and one from its standard output (its standard error goes to /dev/null when
// asked), for tests that need a second process of the library.
//
//     qeltest::Child child({"/path/to/helper", "export", "42"});
//     int32_t h = child.readNumber("HANDLE ");   // waits for the line "... HANDLE 1025"
//     child.closeInput();                         // the helper sees end of input
//     EXPECT_EQ(child.wait(), 0);
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qeltest {

// A child process with a pipe to its standard input and one from its standard output.
class Child {
public:
    explicit Child(const std::vector<std::string>& args, bool quietErrors = false) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            if (quietErrors && !std::freopen("/dev/null", "w", stderr)) _exit(120);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(121);
        }
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~Child() {
        closeInput();
        if (fromChild_ >= 0) close(fromChild_);
        if (pid_ > 0) wait();
    }
    // The number after the label ("HANDLE ", "RESULT ") on the child's output, or 0.
    int32_t readNumber(const std::string& label) {
        std::string text;
        char c;
        while (read(fromChild_, &c, 1) == 1) {
            text.push_back(c);
            size_t at = text.find(label);
            if (c == '\n' && at != std::string::npos) {
                return std::atoi(text.c_str() + at + label.size());
            }
        }
        return 0;
    }
    // Reads the child's output until a line that holds text; false when it ends first.
    bool readLineWith(const std::string& text) {
        std::string line;
        char c;
        while (read(fromChild_, &c, 1) == 1) {
            if (c != '\n') {
                line.push_back(c);
                continue;
            }
            if (line.find(text) != std::string::npos) return true;
            line.clear();
        }
        return false;
    }
    // Sends a signal to the child.
    void signal(int number) {
        if (pid_ > 0) ::kill(pid_, number);
    }
    // Sends one line to the child's standard input.
    void say(const std::string& line) {
        const std::string text = line + "\n";
        if (toChild_ >= 0 && write(toChild_, text.data(), text.size()) !=
                                 static_cast<ssize_t>(text.size())) {
            closeInput();
        }
    }
    void closeInput() {
        if (toChild_ >= 0) close(toChild_);
        toChild_ = -1;
    }
    // Exit code, or -1.
    int wait() {
        int status = 0;
        pid_t pid = pid_;
        pid_ = -1;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

}  // namespace qeltest
