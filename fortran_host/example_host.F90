! A host written in Fortran, as our users write theirs: it loads each plug-in at run time, binds
! RXNS, and calls it with its own arrays, cell_values being a four-dimensional Fortran array
! whose layout is the compiler's, not ours. It checks the documented examples bit for bit and
! stops with a failure status at the first difference.
!
!   example_host FIXEDCHAIN_LIBRARY CELLCHAIN_LIBRARY
program example_host
  use, intrinsic :: iso_c_binding, only: c_int32_t, c_int64_t, c_double, c_ptr, c_funptr, &
                                         c_f_procpointer, c_associated
  use, intrinsic :: ieee_arithmetic, only: ieee_value, ieee_quiet_nan
  use rxns_interface, only: rxns_routine
  use plugin_loading, only: load_plugin, bind_routine, unload_plugin
  implicit none

  integer :: failures = 0
  character(len=4096) :: fixedchain_path, cellchain_path

  if (command_argument_count() /= 2) error stop "usage: example_host FIXEDCHAIN CELLCHAIN"
  call get_command_argument(1, fixedchain_path)
  call get_command_argument(2, cellchain_path)

  call check_fixedchain(trim(fixedchain_path))
  call check_cellchain(trim(cellchain_path))
  if (failures > 0) then
    write (*, '(i0, a)') failures, " rates differ from the documented bits"
    error stop 1
  end if
  print '(a)', "all documented examples match bit for bit"

contains

  ! RXNS of a loaded library; on 32-bit Windows the decorated name must lead to the same code.
  subroutine bind_rxns(handle, path, rxns)
    type(c_ptr), intent(in) :: handle
    character(*), intent(in) :: path
    procedure(rxns_routine), pointer, intent(out) :: rxns
    type(c_funptr) :: plain, decorated
    plain = bind_routine(handle, "RXNS")
    if (.not. c_associated(plain)) error stop "no RXNS in " // path
    decorated = bind_routine(handle, "_RXNS@60")
#ifdef RXNS_STDCALL
    if (.not. c_associated(plain, decorated)) error stop "_RXNS@60 is not RXNS in " // path
#else
    if (c_associated(decorated)) error stop "_RXNS@60 exported outside 32-bit Windows: " // path
#endif
    call c_f_procpointer(plain, rxns)
  end subroutine bind_rxns

  subroutine expect_rates(label, rates, expected)
    character(*), intent(in) :: label
    real(c_double), intent(in) :: rates(4)
    integer(c_int64_t), intent(in) :: expected(4)
    integer :: n
    integer(c_int64_t) :: bits
    do n = 1, 4
      bits = transfer(rates(n), bits)
      if (bits == expected(n)) then
        write (*, '(a, " r", i0, " = ", z16.16, " ok")') label, n, bits
      else
        write (*, '(a, " r", i0, " = ", z16.16, ", expected ", z16.16)') &
            label, n, bits, expected(n)
        failures = failures + 1
      end if
    end do
  end subroutine expect_rates

  subroutine expect_zero_result(label, result)
    character(*), intent(in) :: label
    integer(c_int32_t), intent(in) :: result
    if (result /= 0) then
      write (*, '(a, ": RXNS returned ", i0)') label, result
      failures = failures + 1
    end if
  end subroutine expect_zero_result

  ! The built-in constants: whatever the host passes besides amounts and divisors is ignored,
  ! so it passes nonsense there.
  subroutine check_fixedchain(path)
    character(*), intent(in) :: path
    type(c_ptr) :: handle
    procedure(rxns_routine), pointer :: rxns
    real(c_double) :: rates(4), junk_constants(5), junk_cells(1, 1, 1, 2)
    integer(c_int32_t) :: result
    integer(c_int32_t), parameter :: junk = -7

    handle = load_plugin(path)
    call bind_rxns(handle, path, rxns)
    junk_constants = ieee_value(1.0_c_double, ieee_quiet_nan)
    junk_cells = ieee_value(1.0_c_double, ieee_quiet_nan)

    result = rxns(junk, junk, junk, junk, junk, [1.0_c_double, 0.0_c_double, 0.0_c_double, &
                  0.0_c_double], rates, junk, junk, [1.0_c_double, 1.0_c_double, 1.0_c_double, &
                  1.0_c_double], junk_constants, 1_c_int32_t, 1_c_int32_t, 1_c_int32_t, junk_cells)
    call expect_zero_result("fixedchain 1 0 0 0", result)
    call expect_rates("fixedchain 1 0 0 0", rates, [int(z'BF747AE140000000', c_int64_t), &
        int(z'3F7039D3F9EA5080', c_int64_t), 0_c_int64_t, 0_c_int64_t])

    result = rxns(junk, junk, junk, junk, junk, [1.0_c_double, 2.0_c_double, 3.0_c_double, &
                  4.0_c_double], rates, junk, junk, [1.0_c_double, 1.0_c_double, 1.0_c_double, &
                  1.0_c_double], junk_constants, 1_c_int32_t, 1_c_int32_t, 1_c_int32_t, junk_cells)
    call expect_zero_result("fixedchain 1 2 3 4", result)
    call expect_rates("fixedchain 1 2 3 4", rates, [int(z'BF747AE140000000', c_int64_t), &
        int(z'BF60B3418C2B5F00', c_int64_t), int(z'BF59C9D0854BFB00', c_int64_t), &
        int(z'BF2172FF07C2C600', c_int64_t)])

    result = rxns(junk, junk, junk, junk, junk, [100.0_c_double, 50.0_c_double, 25.0_c_double, &
                  12.5_c_double], rates, junk, junk, [0.9_c_double, 1.1_c_double, 1.3_c_double, &
                  1.7_c_double], junk_constants, 1_c_int32_t, 1_c_int32_t, 1_c_int32_t, junk_cells)
    call expect_zero_result("fixedchain 100 50 25 12.5", result)
    call expect_rates("fixedchain 100 50 25 12.5", rates, [int(z'BFE1C71C6B1C71C7', c_int64_t), &
        int(z'3FCCA448BD9F7BF7', c_int64_t), int(z'3FA7E306808256B2', c_int64_t), &
        int(z'3F87C2F503E04C21', c_int64_t)])

    call unload_plugin(handle)
  end subroutine check_fixedchain

  ! Two calls on one load. Each grid is a Fortran array of its own shape, NaN everywhere but
  ! the two values of the calling cell, so a wrong element offset shows as a NaN rate.
  subroutine check_cellchain(path)
    character(*), intent(in) :: path
    type(c_ptr) :: handle
    procedure(rxns_routine), pointer :: rxns
    real(c_double) :: rates(4)
    real(c_double), allocatable :: cells(:, :, :, :)
    integer(c_int32_t) :: result
    integer(c_int32_t), parameter :: unused = 0

    handle = load_plugin(path)
    call bind_rxns(handle, path, rxns)

    ! First call: grid 3 x 4 x 2, cell (2, 3, 1); latches 0.005 0.003 0.8 0.75 0.65.
    allocate (cells(3, 4, 2, 2))
    cells = ieee_value(1.0_c_double, ieee_quiet_nan)
    cells(2, 3, 1, 1) = 0.001079559326171875_c_double
    cells(2, 3, 1, 2) = 0.002033233642578125_c_double
    result = rxns(unused, unused, 2_c_int32_t, 3_c_int32_t, 1_c_int32_t, &
                  [1.0_c_double, 2.0_c_double, 3.0_c_double, 4.0_c_double], rates, unused, unused, &
                  [1.0_c_double, 1.0_c_double, 1.0_c_double, 1.0_c_double], &
                  [0.005_c_double, 0.003_c_double, 0.8_c_double, 0.75_c_double, 0.65_c_double], &
                  size(cells, 3, c_int32_t), size(cells, 2, c_int32_t), size(cells, 1, c_int32_t), &
                  cells)
    call expect_zero_result("cellchain first call", result)
    call expect_rates("cellchain first call", rates, [int(z'BF747AE147AE147B', c_int64_t), &
        int(z'BF60624DD2F1A9FC', c_int64_t), int(z'3F54AA5E353F7CF0', c_int64_t), &
        int(z'BF78B0999999999A', c_int64_t)])
    deallocate (cells)

    ! Second call: grid 2 x 2 x 3, cell (1, 2, 3); its host constants are not read.
    allocate (cells(2, 2, 3, 2))
    cells = ieee_value(1.0_c_double, ieee_quiet_nan)
    cells(1, 2, 3, 1) = 1.321_c_double
    cells(1, 2, 3, 2) = 2.321_c_double
    result = rxns(unused, unused, 1_c_int32_t, 2_c_int32_t, 3_c_int32_t, &
                  [100.0_c_double, 50.0_c_double, 25.0_c_double, 12.5_c_double], rates, unused, &
                  unused, [0.9_c_double, 1.1_c_double, 1.3_c_double, 1.7_c_double], &
                  [9.0_c_double, 8.0_c_double, 7.0_c_double, 6.0_c_double, 5.0_c_double], &
                  size(cells, 3, c_int32_t), size(cells, 2, c_int32_t), size(cells, 1, c_int32_t), &
                  cells)
    call expect_zero_result("cellchain second call", result)
    call expect_rates("cellchain second call", rates, [int(z'BFE1C71C71C71C72', c_int64_t), &
        int(z'3FCD1745D1745D17', c_int64_t), int(z'C039513B13B13B14', c_int64_t), &
        int(z'C011C18181818184', c_int64_t)])

    call unload_plugin(handle)
  end subroutine check_cellchain
end program example_host
