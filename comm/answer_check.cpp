#include "answer_check.h"

#include <algorithm>

#include "result_codes.h"

namespace tarvolin {

ResultCode checkAnswer(const AnswerAsked& asked, int byteCountField,
                       std::span<const uint8_t> data) {
    const auto verdict = [](bool ok) { return ok ? rcOk : rcWrongResponse; };
    switch (asked.kind) {
    case AnswerAsked::Kind::unchecked:
        return rcOk;
    case AnswerAsked::Kind::registers:
    case AnswerAsked::Kind::bits:
        return verdict(byteCountField == asked.bytes && data.size() == asked.bytes);
    case AnswerAsked::Kind::fileRecord: {
        if (byteCountField < 0 || data.size() != static_cast<size_t>(byteCountField))
            return rcWrongResponse;
        const size_t n = data.size();
        if (n == 0) return rcOk; // nothing pending: an empty answer
        return verdict(n >= 2 && data[0] == n - 1 && n - 2 <= asked.bytes);
    }
    case AnswerAsked::Kind::echo:
        return verdict((byteCountField >= 0 ? 1u : 0u) + data.size() == asked.bytes);
    case AnswerAsked::Kind::exactEcho: {
        const size_t length = std::min<size_t>(asked.bytes, asked.echoed.size());
        if (length == 0 || byteCountField != asked.echoed[0] || data.size() + 1 != length)
            return rcWrongResponse;
        return verdict(std::equal(data.begin(), data.end(), asked.echoed.begin() + 1));
    }
    }
    return rcWrongResponse;
}

} // namespace tarvolin
