/*
 * Checks that the loader measures its command line, its modules and their command lines into one
 * PCR of a fake TPM before the boot goes on. SetUp() fills a plan of the boot image, measure()
 * lays it out in simulated memory and runs the measurement, and the events logged by the TPM are
 * compared with those that expected_events() derives from the same plan. A test changes the plan
 * and calls tpm() before measure(), as later changes would not reach the image or the measurement.
 */
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "efi/efi.h"
#include "efi/measured_boot.h"
#include "fake_firmware.h"
#include "loader_test.h"
#include "modules/boot_image.h"
#include "sha256/sha256.h"
#include "sim_image.h"

namespace {

using Digest = Fake_tpm::Digest;

Digest sha256(const std::string& data)
{
  Sha256 h;
  h.update(data.data(), data.size());
  Digest d;
  h.digest(d.data());
  return d;
}

// A TPM never overwrites a PCR: the new value is the hash of the old value followed by the digest,
// so the result depends on the order of the events.
Digest extend(const Digest& pcr, const Digest& digest)
{
  return sha256(std::string(pcr.begin(), pcr.end()) + std::string(digest.begin(), digest.end()));
}

std::string bytes(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

class Measured_boot : public Loader_test
{
protected:
  void SetUp() override
  {
    Loader_test::SetUp();
    // Each case of a table starts afresh: the plan must not keep the previous case's modules.
    plan = Boot_image_plan{};
    plan.cmdline = "-modaddr 0x2000000";
    // Contents of 100, 5000 and 1 bytes, so a digest over a rounded size would not match.
    plan.modules.push_back({Mod_type_kernel, "korvel", "korvel -x", std::vector<unsigned char>(100, 1), {}});
    plan.modules.push_back({Mod_type_root_task, "root", "root", std::vector<unsigned char>(5000, 2), {}});
    plan.modules.push_back({Mod_type_other, "/rootfs.img", "/rootfs.img ro", std::vector<unsigned char>(1, '!'), {}});
  }

  // Lays the plan out, checks its table as at entry, and measures it; true if it rebooted.
  bool measure()
  {
    // Replaces the image of an earlier call, so a test can measure twice.
    image.emplace(machine, plan);
    init_modules_infos();
    try
      {
        Efi::measure_boot_image();
      }
    catch (const Rebooted&)
      {
        return true;
      }
    return false;
  }

  // Each call installs a new TPM without events and destroys the previous one, which leaves older
  // references dangling.
  Fake_tpm& tpm()
  {
    fake_firmware->tpm = std::make_unique<Fake_tpm>();
    return *fake_firmware->tpm;
  }

  // The events the loader must log for the plan: (description, digest of the data).
  std::vector<std::pair<std::string, Digest>> expected_events() const
  {
    // One event for the command line and two for each module: the plan's three modules give 1 + 2
    // * 3 = 7. Module i has its contents at index 1 + 2 * i and its command line right behind.
    std::vector<std::pair<std::string, Digest>> out{{"quillmark command line", sha256(plan.cmdline)}};
    for (size_t i = 0; i < plan.modules.size(); ++i)
      {
        const Boot_image_plan::Module& m = plan.modules[i];
        std::string n = std::to_string(i);
        out.push_back({"quillmark module " + n + ": " + m.name, sha256(bytes(m.contents))});
        out.push_back({"quillmark module " + n + " command line: " + m.name, sha256(m.cmdline)});
      }
    return out;
  }

  Sim_machine machine;
  Boot_image_plan plan;
  std::optional<Sim_image> image;
};

TEST_F(Measured_boot, without_a_tpm_one_line_says_so_and_the_boot_goes_on)
{
  EXPECT_FALSE(measure());
  EXPECT_EQ(console(), "  No TPM: the boot image is not measured\r\n");
}

TEST_F(Measured_boot, logs_the_command_line_then_each_module_and_its_command_line_into_one_pcr)
{
  Fake_tpm& t = tpm();
  ASSERT_FALSE(measure());
  EXPECT_EQ(console(), "  Measuring the command line and 3 modules into PCR 9\r\n");
  std::vector<std::pair<std::string, Digest>> expected = expected_events();
  ASSERT_EQ(t.events.size(), expected.size());
  // Replays the extends from an all-zero register, so the final comparison also proves the order
  // and that nothing else was extended into this PCR.
  Digest pcr{};
  for (size_t i = 0; i < expected.size(); ++i)
    {
      EXPECT_EQ(t.events[i].description, expected[i].first) << i;
      EXPECT_EQ(t.events[i].digest, expected[i].second) << expected[i].first;
      EXPECT_EQ(t.events[i].pcr, measured_boot_pcr);
      EXPECT_EQ(t.events[i].type, 0xdu) << "EV_IPL";
      // The packed event header has fields of 4, 2, 4 and 4 bytes; padding would make it 16.
      EXPECT_EQ(t.events[i].header_size, 14u);
      pcr = extend(pcr, expected[i].second);
    }
  EXPECT_EQ(t.pcrs[measured_boot_pcr], pcr);
  for (unsigned other = 0; other < t.pcrs.size(); ++other)
    {
      if (other != measured_boot_pcr)
        {
          EXPECT_EQ(t.pcrs[other], Digest{}) << "PCR " << other;
        }
    }
}

TEST_F(Measured_boot, with_noserial_it_measures_without_a_word)
{
  plan.cmdline = "-noserial";
  EXPECT_FALSE(measure());
  EXPECT_EQ(console(), "");
  // The first run had no TPM, this one has; neither may print anything.
  Fake_tpm& t = tpm();
  ASSERT_FALSE(measure());
  EXPECT_EQ(console(), "");
  EXPECT_EQ(t.events.size(), 7u);
  EXPECT_EQ(t.events[0].digest, sha256("-noserial"));
}

TEST_F(Measured_boot, a_long_name_cuts_the_description_not_the_measurement)
{
  // Module 2 has events 5 and 6. The name pushes their descriptions past 255 characters, yet both
  // digests must still cover the full data.
  plan.modules[2].name = "/" + std::string(400, 'n');
  plan.modules[2].cmdline = plan.modules[2].name + " -v";
  Fake_tpm& t = tpm();
  ASSERT_FALSE(measure());
  ASSERT_EQ(t.events.size(), 7u);
  EXPECT_EQ(t.events[5].description, expected_events()[5].first.substr(0, 255));
  EXPECT_EQ(t.events[5].digest, sha256("!"));
  EXPECT_EQ(t.events[6].digest, sha256(plan.modules[2].cmdline));
}

TEST_F(Measured_boot, a_failing_measurement_stops_the_boot_naming_the_event)
{
  struct Case
  {
    // Index of the event the TPM refuses: 3 is the contents of module 1, 6 the command line of
    // module 2.
    unsigned fail_at;
    const char* event;
  } cases[] = {
    {0, "quillmark command line"},
    {3, "quillmark module 1: root"},
    {6, "quillmark module 2 command line: /rootfs.img"},
  };
  for (const Case& c : cases)
    {
      SetUp();
      Fake_tpm& t = tpm();
      t.fail_at = c.fail_at;
      EXPECT_TRUE(measure()) << c.event;
      EXPECT_NE(console().find("Measured boot: the firmware could not measure \"" + std::string(c.event)
                               + "\" into PCR 9 (status 0x8000000000000007); a boot with a hole in "
                                 "its measurements is refused"),
                std::string::npos)
        << console();
      // Just the events before the refused one are logged, so the loader did not go on after the
      // failure.
      EXPECT_EQ(t.events.size(), c.fail_at);
      TearDown();
    }
}

} // namespace
