#pragma once

namespace zunvo {

// The one error every failing database operation throws. The message is
// "<code name>[<code>]: <detail>", allocated with sqlite3_mprintf and owned by
// the exception; each copy owns its own text.
class CppSQLite3Exception {
public:
    // The layer's own errors carry this code instead of an SQLite result code.
    static constexpr int kLayerError = 1000;

    // `detail` may be null (an empty detail). When `freeDetail` is set the
    // detail was allocated by SQLite and is released with sqlite3_free once
    // the message is built.
    CppSQLite3Exception(int code, const char* detail, bool freeDetail);
    CppSQLite3Exception(const CppSQLite3Exception& other);
    CppSQLite3Exception(CppSQLite3Exception&& other) noexcept;
    CppSQLite3Exception& operator=(CppSQLite3Exception other) noexcept;
    virtual ~CppSQLite3Exception();

    int ErrorCode() const { return code_; }
    // Never null while the exception holds a message; null only after the
    // message was moved away or could not be allocated.
    const char* ErrorMessage() const { return message_; }

    static const char* CodeName(int code);

private:
    int code_;
    char* message_;
};

}  // namespace zunvo
