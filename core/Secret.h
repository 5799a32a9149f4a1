#pragma once

// A password or access token in memory of its own: UTF-8 bytes that no other object
// shares (nothing implicitly shared, copies only on request), overwritten when the secret
// is cleared, replaced or destroyed.

#include <QByteArrayView>
#include <QString>
#include <memory>

namespace quelvor {

class Secret
{
public:
    Secret() = default;
    // The characters of text, copied; the caller's text is its own business.
    explicit Secret(QStringView text);
    ~Secret();
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    // Takes the characters of text and then wipes text (see wipe()).
    static Secret take(QString& text);

    Secret copy() const;
    void clear();

    bool isEmpty() const { return m_size == 0; }
    qsizetype size() const { return m_size; }
    // NUL-terminated, valid while the secret lives unchanged.
    const char* data() const { return m_data ? m_data.get() : ""; }
    QByteArrayView bytes() const { return QByteArrayView(data(), m_size); }

private:
    std::unique_ptr<char[]> m_data;
    qsizetype m_size = 0;
};

// Overwrites the characters of text and empties it. Characters that another QString still
// shares are not overwritten (that would change the other one): only the caller's last
// reference is wiped.
void wipe(QString& text);
void wipe(QByteArray& bytes);

} // namespace quelvor
