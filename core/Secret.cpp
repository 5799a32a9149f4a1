/*
 * Keeps a secret in one heap block with a single owner and overwrites that block before it is
 * freed. Destruction and move assignment both go through clear(), and the temporary UTF-8 form is
 * wiped as soon as it has been copied.
 */
#include "core/Secret.h"

#include <QByteArray>
#include <cstring>
#include <utility>
#ifdef _WIN32
#include <windows.h>
#else
#include <strings.h>
#endif

namespace quelvor {

namespace {

#ifdef _WIN32
// The same promise as explicit_bzero: a store the compiler may not drop.
void explicit_bzero(void* memory, size_t size)
{
    ::SecureZeroMemory(memory, size);
}
#endif

std::unique_ptr<char[]> copied(const char* bytes, qsizetype size)
{
    // One byte more than the size, for the terminator that data() promises; an empty text still
    // gets a block of one byte.
    auto memory = std::make_unique<char[]>(size_t(size) + 1);
    std::memcpy(memory.get(), bytes, size_t(size));
    memory[size_t(size)] = '\0';
    return memory;
}

} // namespace

Secret::Secret(QStringView text)
{
    QByteArray utf8 = text.toUtf8();
    m_data = copied(utf8.constData(), utf8.size());
    m_size = utf8.size();
    wipe(utf8);
}

Secret::~Secret()
{
    clear();
}

// The size must go to 0 along with the pointer, or the emptied object would report bytes it no
// longer has.
Secret::Secret(Secret&& other) noexcept
    : m_data(std::move(other.m_data)), m_size(std::exchange(other.m_size, 0))
{
}

Secret& Secret::operator=(Secret&& other) noexcept
{
    // Without this test a move onto itself would wipe the secret it is meant to keep.
    if (this != &other) {
        clear();
        m_data = std::move(other.m_data);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

Secret Secret::take(QString& text)
{
    Secret secret(text);
    wipe(text);
    return secret;
}

Secret Secret::copy() const
{
    Secret twin;
    if (m_data) {
        twin.m_data = copied(m_data.get(), m_size);
        twin.m_size = m_size;
    }
    return twin;
}

void Secret::clear()
{
    if (m_data)
        explicit_bzero(m_data.get(), size_t(m_size) + 1);
    m_data.reset();
    m_size = 0;
}

void wipe(QString& text)
{
    // data() on a string nobody else holds touches its own characters, without a copy.
    if (text.isDetached() && !text.isEmpty())
        explicit_bzero(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

void wipe(QByteArray& bytes)
{
    if (bytes.isDetached() && !bytes.isEmpty())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace quelvor
