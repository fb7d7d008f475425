! Calls geoscience routines from Fortran: character arguments carry their
! hidden lengths, every argument is passed by reference.
program geo_demo
  implicit none
  integer :: ier, n
  double precision :: p(2), t(2), df(2)
  real :: field(3, 2), clow, chigh, cstep, clev(10)
  integer :: nlev, iflat

  p = (/ 0.975d0, 0.995d0 /)
  df = (/ 10d0, 30d0 /)
  n = 2
  call dcdfcdftt(n, p, t, df, ier)
  write (*, '(a, 2f10.5, a, i0)') ' t quantiles:', t, '  ier ', ier

  field = reshape((/ 1.0, 2.5, 4.0, 6.5, 8.0, 9.5 /), (/ 3, 2 /))
  clow = 0.0
  chigh = 0.0
  cstep = 0.0
  call clgen(field, 3, 3, 2, clow, chigh, cstep, 5, 10, clev, nlev, iflat)
  write (*, '(a, i0, a, 3f8.3)') ' levels: ', nlev, '  first, last, step:', clow, chigh, cstep

  call csseti('NLS', 12)
  call csseti('nSg', 3)
end program geo_demo
