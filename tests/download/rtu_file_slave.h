// A Modbus RTU slave on the far side of a pseudo-terminal that takes Write File Record
// requests, records each one and answers as the test's script says.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FileRecordRequest {
    uint8_t unit = 0;
    uint8_t referenceType = 0;
    uint16_t fileNumber = 0;
    uint16_t recordNumber = 0;
    uint16_t recordLength = 0;
    std::vector<uint8_t> data;
    std::chrono::steady_clock::time_point arrived;
};

enum class SlaveAnswer {
    Echo,   // the normal answer: the request echoed
    Busy,   // exception 6
    Silent, // no answer at all
    Hold,   // echo once release() is called
};

class RtuFileSlave {
public:
    // request, and how many times this record number has come before
    using Script = std::function<SlaveAnswer(const FileRecordRequest&, int repeats)>;

    RtuFileSlave();
    ~RtuFileSlave();

    const std::string& portPath() const { return portPath_; }
    void setScript(Script script);

    std::vector<FileRecordRequest> requests();
    void clear();
    void release();
    // When the last busy answer went out.
    std::chrono::steady_clock::time_point lastBusyAnswer();

private:
    void serve();
    void answer(const std::vector<uint8_t>& frame);

    int master_ = -1;
    int slave_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::string portPath_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Script script_;
    std::vector<FileRecordRequest> requests_;
    bool released_ = false;
    std::chrono::steady_clock::time_point lastBusy_;
    std::thread thread_;
};
