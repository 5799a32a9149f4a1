/*
 * Checks a holder for confidential text: it keeps UTF-8 bytes with a closing zero, is copied only
 * on request, and is emptied by clear() or a move. The tests also cover emptying the source text
 * and wiping byte arrays.
 */
#include "core/Secret.h"

#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

TEST(Secret, HoldsTheCharactersAsUtf8)
{
    const Secret s(u"pässwort"_s);
    EXPECT_EQ(s.bytes(), QByteArrayView("p\xc3\xa4sswort"));
    EXPECT_EQ(s.data()[s.size()], '\0');
    EXPECT_TRUE(Secret().isEmpty());
    EXPECT_STREQ(Secret().data(), "");
}

TEST(Secret, CopiesAreExplicitAndIndependent)
{
    Secret a(u"geheim"_s);
    Secret b = a.copy();
    EXPECT_NE(a.data(), b.data());
    a.clear();
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(b.bytes(), QByteArrayView("geheim"));
    Secret c = std::move(b);
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(c.bytes(), QByteArrayView("geheim"));
}

TEST(Secret, TakeEmptiesTheTextItCameFrom)
{
    QString text = u"geheim"_s;
    // A literal's text lies in read-only storage; detaching gives the string a buffer of its own
    // that can be overwritten.
    text.detach();
    const Secret s = Secret::take(text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(s.bytes(), QByteArrayView("geheim"));
}

TEST(Wipe, OverwritesTheOnlyHolderButNeverAnotherOne)
{
    QByteArray alone("geheim");
    alone.detach();
    QByteArray kept = QByteArray("anderes");
    QByteArray shared = kept;
    wipe(alone);
    wipe(shared);
    EXPECT_TRUE(alone.isEmpty());
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(kept, QByteArray("anderes"));
}

} // namespace
