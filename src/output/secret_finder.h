#pragma once
// Finds what should not be shared among the words text recognition read in a screenshot:
// addresses, credentials, keys, tokens and card numbers.  Pure logic on words and boxes: no
// image, no recognition, any thread.
//
// Each hit is a box around the whole words that hold the secret (the finder does not cut words:
// in "token=ghp_..." the whole word is covered).  A secret spread over several words gives one
// box around them all: a card number in groups ("4111 1111 1111 1111"), a private key's header
// line with the lines of its body down to its end line.  A word belongs to one hit at most.
//
// Recognition makes mistakes, and the finder allows for those it sees on screen text where that
// costs nothing: punctuation around a word ("(192.168.0.1),") is ignored; a private key's header
// is known by BEGIN and PRIVATE alone (its dashes come out short or as other dashes, its KEY as
// "KEVY"); a capital I read as l or 1 in a key's prefix ("AlzaSy...") still counts; a token whose
// prefix's "_" was read as a space ("sk_live 0000...") is one secret over the two words.  What is looked for
// (see SecretKind): whole words that match, never parts of longer ones ("v1.2.3.4" is no address,
// "xAKIA..." no key id).

#include "output/recognized_word.h"

#include <QList>
#include <QRect>
#include <QString>

namespace folvane {

enum class SecretKind {
    Email,             // alice@example.com: a local part, "@", a domain with a dot and letters at its end
    Ipv4,              // 192.168.0.1: four numbers 0..255 without leading zeros; not part of a longer dotted run
    Ipv6,              // 2001:db8::8a2e:370:7334, fe80::1: a valid address with at least two groups and a digit
    UrlCredentials,    // scheme://user:password@host, or a query parameter that carries a token
                       // (token=, access_token=, key=, sig=, secret=, password=, ...)
    AwsAccessKeyId,    // AKIA / ASIA and 16 capitals or digits
    GitHubToken,       // ghp_ gho_ ghu_ ghs_ ghr_ and 36 or more letters or digits; github_pat_...
    GitLabToken,       // glpat- and 20 or more
    SlackToken,        // xoxb- xoxa- xoxp- xoxr- xoxs- xapp-
    TelegramBotToken,  // 8 to 10 digits, ":", 35 letters, digits, "_" or "-"
    DiscordBotToken,   // three base64url parts: 24 to 26 characters from M, N or O, 6, 27 or more
    GoogleApiKey,      // AIza and 35 (33 to 37: recognition may add or drop one)
    StripeKey,         // sk_live_ rk_live_ sk_test_ rk_test_ and 24 or more
    JsonWebToken,      // three base64url parts whose first decodes to a JSON object with "alg"
    PrivateKey,        // a "-----BEGIN ... PRIVATE KEY-----" line and the lines of its body
    CardNumber,        // 13 to 19 digits, whole or in groups, starting with 2..6, passing the Luhn check
    HighEntropy,       // 20 or more characters of [A-Za-z0-9+/_=-] that read as random (see below)
};

// "email", "ipv4", ..., "high-entropy": the kind's name in tests and log lines.
QString secret_kind_id(SecretKind kind);

struct SecretHit {
    QRect box;  // the union of the boxes of the words it covers
    SecretKind kind;

    bool operator==(const SecretHit&) const = default;
};

// The secrets among `words` (in reading order, as recognition gives them), in the order of their
// first word.
QList<SecretHit> find_secrets(const QList<RecognizedWord>& words);

// ---- the checks find_secrets() is made of, for testing them alone ----

// Whether the digits (other characters are ignored) pass the Luhn check; false for no digits.
bool passes_luhn(QStringView digits);

// Shannon entropy of `text` in bits per character (0 for empty text).
double shannon_entropy(QStringView text);

// Whether a run of [A-Za-z0-9+/_=-] reads as a random token rather than a word, an identifier, a
// number, a date, a hex digest or a path: at least 20 characters with letters and digits, not
// only hexadecimal digits and dashes, no run of six or more digits, entropy near what random
// characters of its length have, classes (capitals, small letters, digits, symbols) changing
// often, and less than half of it in pieces that read as words.
bool looks_random(QStringView run);

}  // namespace folvane
