// CRV_Copy throughput against the raw exchange of the same volume.
//
// For each case the engine's copy is timed, then the same bytes are moved
// by a plain MPI_Alltoallv of bytes (no packing) with the engine's
// per-partner counts, the part of the copy that stays on a process sent to
// itself, in the same run. Reports the ratio of the two times, the ratio
// against the exchange between processes only (without the part that
// stays), the ratios of the engine with the objects' local parts in private
// memory (partners on a node stream through the shared-memory rings
// instead of reading the source in place) and with every partner served by
// messages, and the temporary memory of one copy relative to the bytes this
// process moved.
//
//   mpiexec -n 4 crv_copy_bench [n] [nb] [repetitions]
#include <corvane.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "crv_object_layer.hpp"

namespace {

struct Case {
  std::string name;
  std::function<void(CRV_Template, int n, int b, CRV_Obj *from, CRV_Obj *to)> make;
};

double time_min(int repetitions, MPI_Comm comm, const std::function<void()> &work) {
  double best = 1e30;
  for (int r = 0; r < repetitions; ++r) {
    MPI_Barrier(comm);
    const double start = MPI_Wtime();
    work();
    double elapsed = MPI_Wtime() - start, slowest = 0;
    MPI_Allreduce(&elapsed, &slowest, 1, MPI_DOUBLE, MPI_MAX, comm);
    best = std::min(best, slowest);
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 4000;
  const int nb = argc > 2 ? std::atoi(argv[2]) : 128;
  const int repetitions = argc > 3 ? std::atoi(argv[3]) : 10;
  int size = 1, rank = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);

  const std::vector<Case> cases = {
      {"matrix panel -> pmv onto col",
       [](CRV_Template t, int n, int b, CRV_Obj *f, CRV_Obj *to) {
         CRV_Matrix_create(MPI_DOUBLE, n, b, t, 0, 0, f);
         CRV_Pmvector_create(MPI_DOUBLE, CRV_ONTO_COL, CRV_OWNER_ALL_COLS, n, b, t, 0, 0, to);
       }},
      {"matrix panel -> pmv onto row (transposing)",
       [](CRV_Template t, int n, int b, CRV_Obj *f, CRV_Obj *to) {
         CRV_Matrix_create(MPI_DOUBLE, n, b, t, 0, 0, f);
         CRV_Pmvector_create(MPI_DOUBLE, CRV_ONTO_ROW, CRV_OWNER_ALL_ROWS, b, n, t, 0, 0, to);
       }},
      {"matrix row panel -> pmv onto row",
       [](CRV_Template t, int n, int b, CRV_Obj *f, CRV_Obj *to) {
         CRV_Matrix_create(MPI_DOUBLE, b, n, t, 0, 0, f);
         CRV_Obj_set_orientation(*f, CRV_ONTO_ROW);
         CRV_Pmvector_create(MPI_DOUBLE, CRV_ONTO_ROW, CRV_OWNER_ALL_ROWS, b, n, t, 0, 0, to);
       }},
      {"mvector -> matrix panel",
       [](CRV_Template t, int n, int b, CRV_Obj *f, CRV_Obj *to) {
         CRV_Mvector_create(MPI_DOUBLE, n, b, t, 0, f);
         CRV_Matrix_create(MPI_DOUBLE, n, b, t, 0, 0, to);
       }},
      {"matrix panel -> mvector",
       [](CRV_Template t, int n, int b, CRV_Obj *f, CRV_Obj *to) {
         CRV_Matrix_create(MPI_DOUBLE, n, b, t, 0, 0, f);
         CRV_Mvector_create(MPI_DOUBLE, n, b, t, 0, to);
       }},
  };

  if (rank == 0)
    std::printf("# n = %d, nb = %d, panel width = nb, %d processes, best of %d\n", n, nb, size,
                repetitions);
  for (int nprows = 1; nprows <= size; ++nprows) {
    if (size % nprows != 0) continue;
    const int npcols = size / nprows;
    if (CRV_Init(MPI_COMM_WORLD, nprows, npcols) != 0) break;
    CRV_Template t = nullptr;
    CRV_Temp_create(nb, 0, &t);
    for (const Case &c : cases) {
      CRV_Obj from = nullptr, to = nullptr;
      c.make(t, n, nb, &from, &to);
      CRV_Obj_set_to_one(from);
      CRV_Copy(from, to);  // warm-up, and the exchange's per-partner volume
      const std::vector<long> sent = crv::last_exchange_send_bytes();
      const long kept = crv::last_exchange_local_bytes();
      const long before = CRV_Total_size_malloced();
      crv::reset_peak_bytes();
      CRV_Copy(from, to);
      const long temporary = crv::peak_bytes() - before;
      const double engine = time_min(repetitions, MPI_COMM_WORLD, [&] { CRV_Copy(from, to); });
      const long threshold = crv::set_node_exchange_threshold(LONG_MAX);
      const double by_messages =
          time_min(repetitions, MPI_COMM_WORLD, [&] { CRV_Copy(from, to); });
      crv::set_node_exchange_threshold(threshold);
      // The same objects with private local parts: partners on the node
      // stream through the rings instead of reading in place.
      const long shared_from = crv::set_node_storage_threshold(LONG_MAX);
      CRV_Obj private_from = nullptr, private_to = nullptr;
      c.make(t, n, nb, &private_from, &private_to);
      crv::set_node_storage_threshold(shared_from);
      CRV_Obj_set_to_one(private_from);
      CRV_Copy(private_from, private_to);
      const double by_rings =
          time_min(repetitions, MPI_COMM_WORLD, [&] { CRV_Copy(private_from, private_to); });
      CRV_Obj_free(&private_from);
      CRV_Obj_free(&private_to);

      // The same exchange with plain MPI, bytes only.
      std::vector<int> send_counts(static_cast<std::size_t>(size)), recv_counts(send_counts);
      for (int p = 0; p < size; ++p) send_counts[p] = static_cast<int>(sent[p]);
      MPI_Comm comm_all = MPI_COMM_NULL;
      CRV_Base_comm_1d(&comm_all);
      MPI_Alltoall(send_counts.data(), 1, MPI_INT, recv_counts.data(), 1, MPI_INT, comm_all);
      // Best time of one MPI_Alltoallv of bytes with these counts; the bytes
      // this process sends and receives.
      long my_sent = 0, my_received = 0;
      auto time_alltoallv = [&](long &sent_here, long &received_here) {
        std::vector<int> send_displs(send_counts.size()), recv_displs(send_counts.size());
        sent_here = received_here = 0;
        for (int p = 0; p < size; ++p) {
          send_displs[p] = static_cast<int>(sent_here);
          recv_displs[p] = static_cast<int>(received_here);
          sent_here += send_counts[p];
          received_here += recv_counts[p];
        }
        std::vector<char> send_buf(static_cast<std::size_t>(sent_here) + 1, 1),
            recv_buf(static_cast<std::size_t>(received_here) + 1);
        return time_min(repetitions, MPI_COMM_WORLD, [&] {
          MPI_Alltoallv(send_buf.data(), send_counts.data(), send_displs.data(), MPI_BYTE,
                        recv_buf.data(), recv_counts.data(), recv_displs.data(), MPI_BYTE,
                        comm_all);
        });
      };
      const double raw = time_alltoallv(my_sent, my_received);
      // The same with the on-process part as a message to itself.
      int rank_all = 0;
      MPI_Comm_rank(comm_all, &rank_all);
      send_counts[rank_all] = recv_counts[rank_all] = static_cast<int>(kept);
      long with_self_sent = 0, with_self_received = 0;
      const double raw_with_self = time_alltoallv(with_self_sent, with_self_received);
      long total_moved = 0;
      MPI_Allreduce(&my_sent, &total_moved, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
      // Temporary memory relative to what this process moved, worst process.
      const double moved_here = static_cast<double>(std::max({my_sent, my_received, 1L}));
      double memory_ratio = temporary / moved_here, worst_ratio = 0;
      MPI_Allreduce(&memory_ratio, &worst_ratio, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
      if (rank == 0)
        std::printf("%dx%d  %-44s sent %6.2f MB  ratio %.2f  between processes only %.2f  "
                    "rings only %.2f  messages only %.2f  temp/moved %.2f\n",
                    nprows, npcols, c.name.c_str(), total_moved / 1e6, raw_with_self / engine,
                    raw / engine, raw_with_self / by_rings, raw_with_self / by_messages,
                    worst_ratio);
      CRV_Obj_free(&from);
      CRV_Obj_free(&to);
    }
    CRV_Temp_free(&t);
    CRV_Finalize();
  }
  MPI_Finalize();
  return 0;
}
