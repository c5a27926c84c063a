/*
 * Builds a pager for the given platform and runs it.
 */
#include "docpager/docpager.h"

#include "docpager/doc_pager.h"

namespace docpager {

int run(platform::Platform& platform) {
  DocPager pager(platform);
  return pager.run();
}

}  // namespace docpager
