/*
 * Turns an image listing into the loader's measured events and folds their digests into one
 * 32-byte PCR value. The order measured_events gives the events matters, because predicted_pcr
 * chains each digest onto the hash of those before it, so a swapped pair yields another value. The
 * remaining functions carry digests to and from hexadecimal text and print the result.
 */
#include "pcr_prediction.h"

#include <cstdio>
#include <stdexcept>

#include "efi/measured_boot.h"
#include "sha256/sha256.h"

namespace {

Pcr_digest sha256(const void* data, std::size_t size)
{
  Sha256 h;
  h.update(data, size);
  Pcr_digest d;
  h.digest(d.data());
  return d;
}

Pcr_digest sha256(const std::string& s) { return sha256(s.data(), s.size()); }

// The description as the loader writes it: the same format, cut to the same room.
template <typename... Args>
std::string description(const char* format, Args... args)
{
  // snprintf ends the text with a zero inside the buffer, so a description that is too long keeps
  // its first measured_description_room - 1 characters.
  char text[measured_description_room];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

} // namespace

std::vector<Measured_event> measured_events(const Image_listing& listing)
{
  // The loader's command line comes first, then two events for each module, its contents before
  // its command line: two modules give five events.
  std::vector<Measured_event> out{{MEASURED_CMDLINE_EVENT, sha256(listing.cmdline)}};
  for (unsigned i = 0; i < listing.modules.size(); ++i)
    {
      const Image_listing::Module& m = listing.modules[i];
      // The contents' digest comes ready from the listing; the command lines are hashed here.
      out.push_back({description(MEASURED_MODULE_EVENT, i, m.name.c_str()), m.sha256});
      out.push_back({description(MEASURED_MODULE_CMDLINE_EVENT, i, m.name.c_str()), sha256(m.cmdline)});
    }
  return out;
}

Pcr_digest predicted_pcr(const std::vector<Measured_event>& events, const Pcr_digest& initial)
{
  Pcr_digest pcr = initial;
  for (const Measured_event& e : events)
    {
      // Extending a PCR hashes its old 32 bytes followed by the event's 32 bytes, and the hash
      // replaces the old value. With no events the initial value comes back unchanged.
      unsigned char both[64];
      std::copy(pcr.begin(), pcr.end(), both);
      std::copy(e.digest.begin(), e.digest.end(), both + 32);
      pcr = sha256(both, sizeof both);
    }
  return pcr;
}

std::string hex(const Pcr_digest& digest)
{
  std::string out;
  for (unsigned char b : digest)
    {
      // Two digits and the terminating zero.
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      out += two;
    }
  return out;
}

Pcr_digest digest_from_hex(const std::string& text)
{
  auto value = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  // A leading "0x" is dropped before the digits are counted.
  std::string digits = text.compare(0, 2, "0x") == 0 ? text.substr(2) : text;
  Pcr_digest d{};
  // The length is settled before the loop, so the indices 2 * i and 2 * i + 1 stay inside the
  // digits.
  bool ok = digits.size() == 2 * d.size();
  for (std::size_t i = 0; ok && i < d.size(); ++i)
    {
      int high = value(digits[2 * i]), low = value(digits[2 * i + 1]);
      ok = high >= 0 && low >= 0;
      // "7f" gives 7 * 16 + 15 = 127. A bad digit may store a meaningless byte here, but it also
      // clears `ok`, which ends the loop and leads to the exception.
      d[i] = static_cast<unsigned char>(high * 16 + low);
    }
  if (!ok)
    throw std::invalid_argument("'" + text + "' is not 64 hexadecimal digits");
  return d;
}

void print_prediction(const std::vector<Measured_event>& events, const Pcr_digest& pcr, std::ostream& out)
{
  for (const Measured_event& e : events)
    out << "event " << hex(e.digest) << " " << printable(e.description) << "\n";
  out << "pcr " << measured_boot_pcr << " sha256 " << hex(pcr) << "\n";
}
