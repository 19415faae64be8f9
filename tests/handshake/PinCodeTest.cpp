/*
 * Checks the conversions between short codes and IPv4 addresses that PinCode and HandshakeCodes
 * offer, against fixed examples worked in both directions. Each test runs on a PinCode whose
 * limits were initialised and on a fake interface-address source installed globally, so that codes
 * relative to the own network resolve against a chosen local address. Some tests rewrite that fake
 * address midway to reach the cases with no usable local address.
 */
#include <gtest/gtest.h>

#include "HandshakeServer.h"
#include "PinCode/PinCode.h"
#include "FakePlatform.h"
#include "Utils/TavlinGlobal/TavlinGlobal.h"

namespace {

// Fixture shared by the tests; the PinCode member is built fresh for each test.
class PinCodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept as a member so tests can rewrite ipv4 after installing it; the tests rely on the
        // installed source seeing those changes.
        addresses = std::make_shared<Platform::Fake::FakeInterfaceAddresses>();
        addresses->ipv4 = QStringLiteral("192.168.1.20");
        TavlinGlobal::setInterfaceAddresses(addresses);
        // Without this call the combination limits stay zero, as LimitsAreZeroUntilInitialised
        // shows.
        pin.initMaxComb();
    }
    // Removes the fake so no later test sees this fixture's address.
    void TearDown() override { TavlinGlobal::setInterfaceAddresses(nullptr); }

    std::shared_ptr<Platform::Fake::FakeInterfaceAddresses> addresses;
    PinCode pin;
};

} // namespace

TEST_F(PinCodeTest, EightLettersGiveTheWholeAddressBothWays)
{
    const QList<QPair<QString, QString>> examples = {
        {"AAAAAAAA", "159.16.32.255"}, {"ZZZZZZZZ", "0.0.0.0"},  {"BAAAAAAA", "192.84.110.127"},
        {"AMCBIXZV", "192.168.1.20"},  {"AICMQMHY", "10.0.0.1"},
    };
    // Each pair is checked from code to address, then from address back to a code that must name
    // the same address but need not be the listed code.
    for (const auto &[code, address] : examples) {
        EXPECT_EQ(pin.eightCharPinToIP(code), address) << code.toStdString();
        // The receiver's side names the address with the smallest code.
        const QString back = HandshakeCodes::eightLetterCodeFor(QHostAddress(address));
        EXPECT_EQ(pin.eightCharPinToIP(back), address) << back.toStdString();
    }
    EXPECT_EQ(HandshakeCodes::eightLetterCodeFor(QHostAddress(QStringLiteral("192.168.1.20"))),
              QStringLiteral("AMCBIXZV"));
    // A code and the same code plus 2^32 in value name one address.
    EXPECT_EQ(PinCode::get26Power(1), 1);
    EXPECT_EQ(PinCode::get26Power(0), 1);
    // 676 is 26 squared, so the power is one less than the argument; 0 and 1 both give 1.
    EXPECT_EQ(PinCode::get26Power(3), 676);
    // The result is the letter's place in the upper-case alphabet; a lower-case letter or an index
    // past the string gives -1.
    EXPECT_EQ(pin.getSpecificCharAtIndex(0, QStringLiteral("C")), 2);
    EXPECT_EQ(pin.getSpecificCharAtIndex(0, QStringLiteral("c")), -1);
    EXPECT_EQ(pin.getSpecificCharAtIndex(5, QStringLiteral("C")), -1);
}

TEST_F(PinCodeTest, LimitsAreZeroUntilInitialised)
{
    PinCode fresh;
    EXPECT_EQ(fresh.allCharComb(), 0);
    EXPECT_EQ(fresh.alphabet().size(), 26);
    EXPECT_EQ(fresh.alphabet().first(), QStringLiteral("A"));
    // These are 26^8, 2^32 and 26^6.
    EXPECT_EQ(pin.allCharComb(), 208827064576LL);
    EXPECT_EQ(pin.allIPComb(), 4294967296LL);
    EXPECT_EQ(pin.all6CharComb(), 308915776LL);
    // Uninitialised, every code falls below zero: no address.
    EXPECT_TRUE(fresh.eightCharPinToIP(QStringLiteral("AMCBIXZV")).isEmpty());
}

TEST_F(PinCodeTest, SixDigitsGiveTheLastTwoOctetsOnTheOwnNetwork)
{
    // The code is subtracted from 999999 and only the low 16 bits are kept: 999999 has low 16 bits
    // 16959 = 66 * 256 + 63, so the fake's 192.168 network gives 192.168.66.63.
    EXPECT_EQ(pin.sixNumberPinToIP(QStringLiteral("000000")), QStringLiteral("192.168.66.63"));
    EXPECT_EQ(pin.sixNumberPinToIP(QStringLiteral("123456")), QStringLiteral("192.168.95.255"));
    EXPECT_EQ(pin.sixNumberPinToIP(QStringLiteral("999999")), QStringLiteral("192.168.0.0"));
    // Only the low 16 bits of 999999 - n count.
    EXPECT_EQ(pin.sixNumberPinToIP(QStringLiteral("065536")), pin.sixNumberPinToIP(QStringLiteral("000000")));
    // 999999 - 999723 = 276 = 1 * 256 + 20, the fixture's own address.
    EXPECT_EQ(pin.sixNumberPinToIP(QStringLiteral("999723")), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(HandshakeCodes::sixDigitCodeFor(QHostAddress(QStringLiteral("192.168.1.20"))), QStringLiteral("999723"));
    // 999999 - 983040 = 16959, so this is another code for 66.63; the 10.1 network part is dropped
    // and the fake's 192.168 comes back.
    EXPECT_EQ(HandshakeCodes::sixDigitCodeFor(QHostAddress(QStringLiteral("10.1.66.63"))), QStringLiteral("983040"));
    EXPECT_EQ(pin.sixNumberPinToIP(QStringLiteral("983040")), QStringLiteral("192.168.66.63"));

    // With no local address there is no network to fill in.
    addresses->ipv4.clear();
    EXPECT_TRUE(pin.sixNumberPinToIP(QStringLiteral("123456")).isEmpty());
    // This host's loop-back address never stands for the own network.
    addresses->ipv4 = QStringLiteral("127.0.0.1");
    EXPECT_TRUE(pin.sixNumberPinToIP(QStringLiteral("123456")).isEmpty());
    addresses->ipv4 = QStringLiteral("127.9.8.7");
    EXPECT_EQ(pin.sixNumberPinToIP(QStringLiteral("999723")), QStringLiteral("127.9.1.20"));
}

TEST_F(PinCodeTest, OfferedConversions)
{
    EXPECT_EQ(pin.Char6ToIP(QStringLiteral("AAAAAA")), QStringLiteral("105.174.63"));
    EXPECT_EQ(pin.Code2IP(QStringLiteral("0")), QString());
    EXPECT_EQ(pin.Code2IP(QStringLiteral("99999998")), QStringLiteral("0.0.1"));
    EXPECT_EQ(pin.getIPAddress(), QStringLiteral("192.168.1.20"));
    addresses->ipv4.clear();
    // With no local address the answer is the literal "error", not an empty string.
    EXPECT_EQ(pin.getIPAddress(), QStringLiteral("error"));

    // Base 32 read into hex pairs.
    pin.setPinCode(QStringLiteral("10"));
    // "10" in base 32 is 32.
    EXPECT_EQ(pin.getPinCodeAddress(), QStringLiteral("0.0.0.32"));
    pin.setPinCode(QStringLiteral("3VVVVVV"));
    // 3 * 32^6 + (32^6 - 1) = 2^32 - 1, hex ffffffff, four pairs of 255.
    EXPECT_EQ(pin.getPinCodeAddress(), QStringLiteral("255.255.255.255"));
    pin.setPinCode(QStringLiteral("4000000"));
    // 4 * 32^6 = 2^32, hex 100000000; its nine digits read in pairs from the left give 10, 00, 00,
    // 00, 0, hence five parts.
    EXPECT_EQ(pin.getPinCodeAddress(), QStringLiteral("16.0.0.0.0"));
    // Letters past V are no base-32 digits; neither are lower-case ones.
    pin.setPinCode(QStringLiteral("W1"));
    EXPECT_TRUE(pin.getPinCodeAddress().isEmpty());
    pin.setPinCode(QStringLiteral("a1"));
    EXPECT_TRUE(pin.getPinCodeAddress().isEmpty());
    // A code far longer than any address neither overflows nor fails loudly.
    pin.setPinCode(QString(200, QLatin1Char('V')));
    EXPECT_TRUE(pin.getPinCodeAddress().isEmpty());
    pin.setPinCode(QStringLiteral("VVVVVVVVVVVV")); // 60 bits: still a value
    EXPECT_FALSE(pin.getPinCodeAddress().isEmpty());
    EXPECT_TRUE(pin.eightCharPinToIP(QString(500, QLatin1Char('Z'))).isEmpty());
}
