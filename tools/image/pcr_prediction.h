#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "image_listing.h"

// The loader's measured boot worked out from the image alone: the events it makes, in its
// order, and the value its PCR holds after them, for a secret sealed before the first boot.
using Pcr_digest = std::array<unsigned char, 32>;

struct Measured_event
{
  std::string description;
  Pcr_digest digest; // of the event's data
};

std::vector<Measured_event> measured_events(const Image_listing& listing);
// The PCR after the events, from `initial`, its value at the loader's entry.
Pcr_digest predicted_pcr(const std::vector<Measured_event>& events, const Pcr_digest& initial);

// One line per event, "event DIGEST DESCRIPTION", then "pcr N sha256 VALUE".
void print_prediction(const std::vector<Measured_event>& events, const Pcr_digest& pcr, std::ostream& out);

std::string hex(const Pcr_digest& digest);
// A digest from 64 hexadecimal digits; refused otherwise.
Pcr_digest digest_from_hex(const std::string& text);
