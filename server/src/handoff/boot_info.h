#pragma once

// Entry addresses that start-up collects for the kernel information page: the kernel's, set
// once, and the current node's root pager and root task, 0 where the node has none.
struct boot_info_t
{
  unsigned long long kernel_entry;
  unsigned long long veltor_entry;
  unsigned long long root_task_entry;
};
