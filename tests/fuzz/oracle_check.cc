// The write oracle checked against writes of known places before any target relies on it:
// each case runs in a child process, which must end normally for an allowed write and be
// stopped by the oracle's report for any other, at the write or at the step's end as the case
// says. Exit status 1 if a case came out otherwise.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "guarded_ram.h"
#include "memory/memory.h"
#include "memory/region_list.h"

namespace {

constexpr unsigned long long page = 4096;

// How a case ends: the oracle stops a write into a page the step may not write at all while it
// writes (the writer is on the stack of the report), and one into the rest of a page it may
// write in part when the step ends.
enum Outcome
{
  allowed,
  at_the_write,
  at_the_step_end,
};

struct Case
{
  const char* name;
  Outcome outcome;
  std::function<void(Guarded_ram&)> run;
};

// A byte that differs from what RAM holds there.
void poke(unsigned long long address)
{
  *reinterpret_cast<volatile unsigned char*>(address) = static_cast<unsigned char>(~Guarded_ram::pattern(address));
}

void poke_zero(unsigned long long address) { *reinterpret_cast<volatile unsigned char*>(address) = 0; }

const Case cases[] = {
  {"a write inside the range", allowed,
   [](Guarded_ram& ram) { ram.step({{ram.base() + 10, ram.base() + 20}}, false, [&] { poke(ram.base() + 19); }); }},
  {"a write behind the range, on its page", at_the_step_end,
   [](Guarded_ram& ram) { ram.step({{ram.base() + 10, ram.base() + 20}}, false, [&] { poke(ram.base() + 20); }); }},
  {"a zero behind the range, on its page", at_the_step_end,
   [](Guarded_ram& ram) { ram.step({{ram.base() + 10, ram.base() + 20}}, false, [&] { poke_zero(ram.base() + 20); }); }},
  {"a zero written after a reset, behind the range", at_the_step_end,
   [](Guarded_ram& ram) {
     ram.step({{ram.base(), ram.base() + 2 * page}}, false, [&] { poke_zero(ram.base() + page + 8); });
     ram.reset();
     ram.step({{ram.base(), ram.base() + page + 8}}, false, [&] { poke_zero(ram.base() + page + 8); });
   }},
  // Ranges whose pages touch open in one piece; the page they share holds bytes neither allows.
  {"writes into two ranges that share a page", allowed,
   [](Guarded_ram& ram) {
     ram.step({{ram.base() + page - 8, ram.base() + page + 8}, {ram.base() + 2 * page - 8, ram.base() + 2 * page + 8}},
              false, [&] {
                poke(ram.base() + page + 7);
                poke(ram.base() + 2 * page - 8);
              });
   }},
  {"a write between two ranges that share a page", at_the_step_end,
   [](Guarded_ram& ram) {
     ram.step({{ram.base() + page - 8, ram.base() + page + 8}, {ram.base() + 2 * page - 8, ram.base() + 2 * page + 8}},
              false, [&] { poke(ram.base() + page + 100); });
   }},
  {"a write on another page", at_the_write,
   [](Guarded_ram& ram) { ram.step({{ram.base(), ram.base() + page}}, false, [&] { poke(ram.base() + page); }); }},
  {"a write outside any step", at_the_write, [](Guarded_ram& ram) { poke(ram.base()); }},
  // With a mapping per page, a range over several of them opens and closes as one.
  {"writes into a range of pages, each mapped alone", allowed,
   [](Guarded_ram& ram) {
     ram.map_page_by_page();
     ram.step({{ram.base() + page, ram.base() + 4 * page}}, false, [&] {
       poke(ram.base() + page);
       poke(ram.base() + 4 * page - 1);
     });
   }},
  {"a write behind a range of pages, each mapped alone", at_the_write,
   [](Guarded_ram& ram) {
     ram.map_page_by_page();
     ram.step({{ram.base() + page, ram.base() + 4 * page}}, false, [&] { poke(ram.base() + 4 * page); });
   }},
  {"a write after a step, pages mapped alone", at_the_write,
   [](Guarded_ram& ram) {
     ram.map_page_by_page();
     ram.step({{ram.base() + page, ram.base() + 4 * page}}, false, [&] { poke(ram.base() + 2 * page); });
     poke(ram.base() + 3 * page);
   }},
  {"a write into a region the step entered", allowed,
   [](Guarded_ram& ram) {
     ram.step({}, true, [&] {
       mem_manager->regions->add(Region(ram.base() + 3 * page, ram.base() + 3 * page + 99));
       poke(ram.base() + 3 * page + 99);
     });
   }},
  {"a write behind a region the step entered", at_the_write,
   [](Guarded_ram& ram) {
     ram.step({}, true, [&] {
       mem_manager->regions->add(Region(ram.base() + 3 * page, ram.base() + 3 * page + 99));
       poke(ram.base() + 3 * page + 100);
     });
   }},
  {"an outer step's place, written by an inner step", at_the_write,
   [](Guarded_ram& ram) {
     ram.step({{ram.base(), ram.base() + page}}, false, [&] {
       poke(ram.base());
       ram.step({{ram.base() + page, ram.base() + 2 * page}}, false, [&] { poke(ram.base() + 1); });
     });
   }},
  // An inner step's pages stay open for the step around it, which may write what the inner step
  // could, and nothing else of them; the next inner step may not write them.
  {"an inner step's place, written after it by the outer step", allowed,
   [](Guarded_ram& ram) {
     ram.step({}, false, [&] {
       ram.step({{ram.base() + 10, ram.base() + 20}}, false, [&] { poke(ram.base() + 10); });
       poke(ram.base() + 19);
     });
   }},
  {"the rest of an inner step's page, written after it by the outer step", at_the_step_end,
   [](Guarded_ram& ram) {
     ram.step({}, false, [&] {
       ram.step({{ram.base() + 10, ram.base() + 20}}, false, [&] { poke(ram.base() + 10); });
       poke(ram.base() + 20);
     });
   }},
  {"the place of the inner step before, written by the next", at_the_write,
   [](Guarded_ram& ram) {
     ram.step({}, false, [&] {
       ram.step({{ram.base(), ram.base() + page}, {ram.base() + 3 * page, ram.base() + 3 * page + 8}}, false,
                [&] { poke(ram.base()); });
       ram.step({{ram.base() + page, ram.base() + 2 * page}, {ram.base() + 3 * page + 8, ram.base() + 3 * page + 16}},
                false, [&] { poke(ram.base() + 8); });
     });
   }},
  {"a page two inner steps share, written by the next outside its own part", at_the_step_end,
   [](Guarded_ram& ram) {
     ram.step({}, false, [&] {
       ram.step({{ram.base() + 3 * page, ram.base() + 3 * page + 8}}, false, [&] { poke(ram.base() + 3 * page); });
       ram.step({{ram.base() + 3 * page + 8, ram.base() + 3 * page + 16}}, false,
                [&] { poke(ram.base() + 3 * page + 7); });
     });
   }},
};

// How the case ended, run in a child of its own: to its end, or stopped by the oracle's report
// from the write itself or from the step's end. Returns what else happened, or nullptr.
const char* outcome_of(const Case& c, Outcome& outcome)
{
  int report[2];
  if (pipe(report))
    return "no pipe";
  pid_t child = fork();
  if (child == 0)
    {
      close(report[0]);
      dup2(report[1], STDERR_FILENO);
      init_regions_list();
      Guarded_ram ram(1ull << 20);
      c.run(ram);
      _exit(0);
    }
  close(report[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::fputs(text.c_str(), stderr);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    outcome = allowed;
  else if (text.find("WRITE ORACLE: write outside") != std::string::npos)
    outcome = at_the_write;
  else if (text.find("WRITE ORACLE: a byte changed") != std::string::npos)
    outcome = at_the_step_end;
  else
    return "ended otherwise";
  return nullptr;
}

const char* const outcome_names[] = {"allowed", "stopped at the write", "stopped at the step's end"};

} // namespace

int main()
{
  int failures = 0;
  for (const Case& c : cases)
    {
      Outcome outcome = allowed;
      const char* other = outcome_of(c, outcome);
      bool ok = !other && outcome == c.outcome;
      std::printf("%s: %s (%s", ok ? "ok" : "WRONG", c.name, outcome_names[c.outcome]);
      if (!ok)
        std::printf(", came out %s", other ? other : outcome_names[outcome]);
      std::printf(")\n");
      failures += !ok;
    }
  return failures ? 1 : 0;
}
