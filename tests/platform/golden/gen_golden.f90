! Writes the golden tables of the platform I/O tests with the Fortran runtime itself:
!   format_cases.txt     one case per format and item list, then the records the WRITE produced
!   list_write_cases.txt one list-directed WRITE per case: its items, then the record
!   list_read_cases.txt  list-directed and fixed-column READs of given input records
!   unformatted.bin      sequential unformatted records (see write_unformatted)
! Run make_golden.sh in this folder to rebuild them.
program gen_golden
  use, intrinsic :: iso_fortran_env, only: int32, int64, real32, real64
  use, intrinsic :: ieee_arithmetic
  implicit none
  character, parameter :: tab = achar(9)
  integer :: u, i, j
  character(len=24), parameter :: real_formats(*) = [character(len=24) :: &
      '(F6.0)', '(F7.3)', '(F8.2)', '(F10.8)', '(F12.3)', '(F15.9)', '(F20.15)', '(F47.33)', '(F43.33)', &
      '(F5.3)', '(F3.1)', '(E15.7)', '(E11.3)', '(E20.13)', '(D9.3)', '(D13.6)', '(D16.10)', '(D21.15)', &
      '(E10.3E3)', '(1PE14.7)', '(1P,D19.11)', '(1PE25.18)', '(1PF8.3)', '(-1PE12.4)', '(2PE12.4)', &
      '(G12.3)', '(G12.5)', '(G14.8)', '(G15.5)', '(G20.14)', '(1PG16.9)', '(1P,G21.14)', '(G23.16)', &
      '(G10.3E3)', '(ES14.6)']
  real(real64) :: vals(22)
  real(real64) :: nan, inf

  nan = ieee_value(nan, ieee_quiet_nan)
  inf = ieee_value(inf, ieee_positive_inf)
  vals = [0.0_real64, -0.0_real64, 1.0_real64, -1.0_real64, 0.1_real64, -0.5_real64, 0.125_real64, &
          2.5_real64, 123.456_real64, -9.87654321e-5_real64, 1.0e-10_real64, 6.02214076e23_real64, &
          1.2345678e-105_real64, 9.9999999_real64, 0.099999999_real64, 0.0999949_real64, 99999.5_real64, &
          1.0e12_real64, huge(1.0_real64), tiny(1.0_real64), nan, -inf]

  open (newunit=u, file='format_cases.txt', status='replace', action='write')
  write (u, '(A)') '# format<TAB>records<TAB>items (i:int d:double-bits s:float-bits a:text l:logical), then the records'
  do i = 1, size(real_formats)
    do j = 1, size(vals)
      call head(u, real_formats(i), 1, 'd:'//dbits(vals(j)))
      write (u, real_formats(i)) vals(j)
    end do
  end do
  call int_cases(u)
  call other_cases(u)
  close (u)

  call list_write_cases()
  call list_read_cases()
  call write_unformatted()

contains

  function dbits(x) result(s)
    real(real64), intent(in) :: x
    character(len=16) :: s
    write (s, '(Z16.16)') transfer(x, 0_int64)
  end function

  function sbits(x) result(s)
    real(real32), intent(in) :: x
    character(len=8) :: s
    write (s, '(Z8.8)') transfer(x, 0_int32)
  end function

  function istr(k) result(s)
    integer(int64), intent(in) :: k
    character(len=24) :: s
    write (s, '(I0)') k
  end function

  subroutine head(u, f, nrec, items)
    integer, intent(in) :: u, nrec
    character(len=*), intent(in) :: f, items
    write (u, '(A,A,I0,A,A)') trim(f), tab, nrec, tab, items
  end subroutine

  subroutine int_cases(u)
    integer, intent(in) :: u
    character(len=12), parameter :: fmts(*) = [character(len=12) :: '(I1)', '(I4)', '(I6)', '(I8)', &
        '(I12)', '(I4.3)', '(I0)', '(SP,I5)', '(G10.3)']
    integer(int32), parameter :: iv(*) = [0, 7, -7, 12345, -123456789, 2147483647, -2147483647 - 1]
    integer :: a, b
    do a = 1, size(fmts)
      do b = 1, size(iv)
        call head(u, fmts(a), 1, 'i:'//trim(istr(int(iv(b), int64))))
        write (u, fmts(a)) iv(b)
      end do
    end do
  end subroutine

  subroutine other_cases(u)
    integer, intent(in) :: u
    real(real32) :: f1, f2
    f1 = 0.1_real32
    f2 = -3.14159_real32
    ! texts and logicals
    call head(u, '(A)', 1, 'a:ABC')
    write (u, '(A)') 'ABC'
    call head(u, '(A2)', 1, 'a:ABC')
    write (u, '(A2)') 'ABC'
    call head(u, '(A16)', 1, 'a:ABC')
    write (u, '(A16)') 'ABC'
    call head(u, '(A8,A)', 1, 'a:a longer text;a:x')
    write (u, '(A8,A)') 'a longer text', 'x'
    call head(u, '(L1,L3)', 1, 'l:T;l:F')
    write (u, '(L1,L3)') .true., .false.
    ! single precision through F, E and G
    call head(u, '(F12.9)', 1, 's:'//sbits(f1))
    write (u, '(F12.9)') f1
    call head(u, '(E15.7)', 1, 's:'//sbits(f2))
    write (u, '(E15.7)') f2
    call head(u, '(2F10.6)', 1, 's:'//sbits(f1)//';s:'//sbits(f2))
    write (u, '(2F10.6)') f1, f2
    ! whole formats of the program
    call head(u, "(T10,I4,2(' ',D15.8),5X,2(' ',D15.8))", 1, &
              'i:12;d:'//dbits(0.5d0)//';d:'//dbits(-1.25d-3)//';d:'//dbits(3.0d10)//';d:'//dbits(-0.0d0))
    write (u, "(T10,I4,2(' ',D15.8),5X,2(' ',D15.8))") 12, 0.5d0, -1.25d-3, 3.0d10, -0.0d0
    call head(u, '(A16,1P,D19.11,2D14.6,D17.9)', 1, &
              'a:QF;d:'//dbits(0.123456789d0)//';d:'//dbits(-2.0d0)//';d:'//dbits(1d-200)//';d:'//dbits(7.0d0))
    write (u, '(A16,1P,D19.11,2D14.6,D17.9)') 'QF', 0.123456789d0, -2.0d0, 1d-200, 7.0d0
    call head(u, '(T8,A16,T18,A2,T30,F8.2,T40,F8.2)', 1, &
              'a:MQ.1;a:AB;d:'//dbits(12.345d0)//';d:'//dbits(-1.0d3))
    write (u, '(T8,A16,T18,A2,T30,F8.2,T40,F8.2)') 'MQ.1', 'AB', 12.345d0, -1.0d3
    call head(u, '(A48,I4,A29,I4)', 1, 'a:left;i:42;a:middle text;i:-3')
    write (u, '(A48,I4,A29,I4)') 'left', 42, 'middle text', -3
    call head(u, '(1X,1P,G21.14,1X,A,1X,I4,5(1X,1P,G21.14))', 1, 'd:'//dbits(1.5d0)//';a:MB;i:3;d:'// &
              dbits(-0.001d0)//';d:'//dbits(1d20)//';d:'//dbits(0d0)//';d:'//dbits(123.0d0)//';d:'//dbits(0.1d0))
    write (u, '(1X,1P,G21.14,1X,A,1X,I4,5(1X,1P,G21.14))') 1.5d0, 'MB', 3, -0.001d0, 1d20, 0d0, 123.0d0, 0.1d0
    call head(u, '(5X,A6,1P,2(1X,G16.9))', 1, 'a: CLOX ;d:'//dbits(1.0d-3)//';d:'//dbits(-2.5d0))
    write (u, '(5X,A6,1P,2(1X,G16.9))') ' CLOX ', 1.0d-3, -2.5d0
    call head(u, "(1X,A10,', NO =',I5,', NV =',I5,', INA =',I5)", 1, 'a:ETALL    1;i:2;i:6;i:117')
    write (u, "(1X,A10,', NO =',I5,', NV =',I5,', INA =',I5)") 'ETALL    1', 2, 6, 117
    call head(u, '(I6,2X,G20.14,I5,4X,6(2I2,1X))', 1, 'i:3;d:'//dbits(-0.25d0)//';i:2;i:1;i:0;i:0;i:1;i:0;i:0')
    write (u, '(I6,2X,G20.14,I5,4X,6(2I2,1X))') 3, -0.25d0, 2, 1, 0, 0, 1, 0, 0
    call head(u, '(F10.8,4(2X,F10.8))', 1, 'd:'//dbits(-0.00012345d0)//';d:'//dbits(0.5d0)//';d:'// &
              dbits(1.0d0)//';d:'//dbits(-1.0d0)//';d:'//dbits(10.0d0))
    write (u, '(F10.8,4(2X,F10.8))') -0.00012345d0, 0.5d0, 1.0d0, -1.0d0, 10.0d0
    call head(u, '(I4,3(1X,E15.7))', 1, 'i:1;d:'//dbits(1.5d-300)//';d:'//dbits(-9.99999999d99)//';d:'// &
              dbits(5d-5))
    write (u, '(I4,3(1X,E15.7))') 1, 1.5d-300, -9.99999999d99, 5d-5
    call head(u, '(1P,6(2X,E25.18))', 1, 'd:'//dbits(1d0/3d0)//';d:'//dbits(-2d0/3d0))
    write (u, '(1P,6(2X,E25.18))') 1d0/3d0, -2d0/3d0
    call head(u, '(6(2X,G23.16))', 1, 'd:'//dbits(1d0)//';d:'//dbits(1d-17)//';d:'//dbits(0.25d0))
    write (u, '(6(2X,G23.16))') 1d0, 1d-17, 0.25d0
    call head(u, '(I4,1X,A,2(1X,I5),2(1X,E15.7),3X,F3.1)', 1, 'i:7;a:QWB.A;i:1;i:2;d:'//dbits(0.3d0)// &
              ';d:'//dbits(-0.3d0)//';d:'//dbits(0.45d0))
    write (u, '(I4,1X,A,2(1X,I5),2(1X,E15.7),3X,F3.1)') 7, 'QWB.A', 1, 2, 0.3d0, -0.3d0, 0.45d0
    call head(u, "(A,/,A,3I11,A,I5)", 2, 'a:first;a:second;i:1;i:22;i:333;a: end;i:4')
    write (u, "(A,/,A,3I11,A,I5)") 'first', 'second', 1, 22, 333, ' end', 4
    call head(u, "(2I4,(' x',I2))", 3, 'i:1;i:2;i:3;i:4;i:5')
    write (u, "(2I4,(' x',I2))") 1, 2, 3, 4, 5
    call head(u, "(/,' FUNLUX fatal error:'/' at X=',E15.6,', F=',E15.6/)", 4, 'd:'//dbits(1.5d0)// &
              ';d:'//dbits(-2d-7))
    write (u, "(/,' FUNLUX fatal error:'/' at X=',E15.6,', F=',E15.6/)") 1.5d0, -2d-7
    call head(u, "('0CANNOT FIND NON-ZERO FUNCTION VALUE')", 1, '')
    write (u, "('0CANNOT FIND NON-ZERO FUNCTION VALUE')")
    call head(u, "(T3,I6,1X,5(A16,1X))", 1, 'i:10;a:A;a:B')
    write (u, "(T3,I6,1X,5(A16,1X))") 10, 'A', 'B'
    call head(u, "(10X,'DA INITIALIZATION: ORDER = ',I2,', # of VARIABLES = ',I2)", 1, 'i:4;i:6')
    write (u, "(10X,'DA INITIALIZATION: ORDER = ',I2,', # of VARIABLES = ',I2)") 4, 6
    call head(u, "(3(I3,:,','))", 1, 'i:1;i:2')
    write (u, "(3(I3,:,','))") 1, 2
    call head(u, "(A,'''',A,'''')", 1, 'a:q=;a:x')
    write (u, "(A,'''',A,'''')") 'q=', 'x'
  end subroutine

  ! ---- list-directed writes -----------------------------------------------------------------------

  subroutine list_write_cases()
    integer :: u, k
    real(real64) :: dv(24)
    real(real32) :: sv(8)
    real(real64) :: nan, inf
    nan = ieee_value(nan, ieee_quiet_nan)
    inf = ieee_value(inf, ieee_positive_inf)
    dv = [0.0_real64, -0.0_real64, 1.0_real64, -2.5_real64, 0.1_real64, 1.0_real64 / 3.0_real64, &
          0.09999999999999999_real64, 0.1_real64 - epsilon(1.0_real64), 1.0e-5_real64, 123456789.125_real64, &
          9.999999999999999e15_real64, 1.0e16_real64, 99999999999999990.0_real64, 1.0e17_real64, &
          1.0e100_real64, -1.0e-100_real64, huge(1.0_real64), tiny(1.0_real64), transfer(1_int64, 1.0_real64), nan, inf, -inf, &
          6.02214076e23_real64, 450.0_real64]
    sv = [0.0_real32, 1.0_real32, 0.1_real32, -3.14159_real32, 1.0e-5_real32, 1.0e9_real32, huge(1.0_real32), &
          123456.7_real32]
    open (newunit=u, file='list_write_cases.txt', status='replace', action='write')
    write (u, '(A)') '# items (as in format_cases.txt), then the record'
    do k = 1, size(dv)
      write (u, '(A)') 'd:'//dbits(dv(k))
      write (u, *) dv(k)
    end do
    do k = 1, size(sv)
      write (u, '(A)') 's:'//sbits(sv(k))
      write (u, *) sv(k)
    end do
    write (u, '(A)') 'i:0;i:-1;i:2147483647;i:-2147483648'
    write (u, *) 0, -1, 2147483647, -2147483647 - 1
    write (u, '(A)') 'a:ALL PARTICLE LOST;a: turn;i:12;a:done'
    write (u, *) 'ALL PARTICLE LOST', ' turn', 12, 'done'
    write (u, '(A)') 'l:T;l:F;a:x;l:T'
    write (u, *) .true., .false., 'x', .true.
    write (u, '(A)') 'a:a;d:'//dbits(1.5d0)//';a:b;s:'//sbits(2.0_real32)//';i:3'
    write (u, *) 'a', 1.5d0, 'b', 2.0_real32, 3
    write (u, '(A)') ''
    write (u, *)
    close (u)
  end subroutine

  ! ---- list-directed and fixed-column reads -------------------------------------------------------

  subroutine list_read_cases()
    integer :: u
    open (newunit=u, file='list_read_cases.txt', status='replace', action='write')
    write (u, '(A)') '# kind<TAB>items<TAB>input ("|" between records, "^" a TAB)<TAB>status (0,-,+)<TAB>values'
    ! three integers
    call lr(u, 'iii', '1 2 3')
    call lr(u, 'iii', '1,2,3')
    call lr(u, 'iii', ' 1 , 2 , 3 ')
    call lr(u, 'iii', '1^2^3')
    call lr(u, 'iii', '1,,3')
    call lr(u, 'iii', ',2')
    call lr(u, 'iii', '1, ,3')
    call lr(u, 'iii', '1,,,4')
    call lr(u, 'iii', '2*5 6')
    call lr(u, 'iii', '3*')
    call lr(u, 'iii', '2* 7')
    call lr(u, 'iii', '2*,8')
    call lr(u, 'iii', '1 2 3 4 5')
    call lr(u, 'iii', '1 2 /')
    call lr(u, 'iii', '1/')
    call lr(u, 'iii', '/')
    call lr(u, 'iii', '1|2|3')
    call lr(u, 'iii', '1 2|,3')
    call lr(u, 'iii', '| |1 2 3')
    call lr(u, 'iii', '1 2')
    call lr(u, 'iii', '')
    call lr(u, 'iii', '+5 -6 007')
    call lr(u, 'iii', '1.5 2 3')
    call lr(u, 'iii', '1e3 2 3')
    call lr(u, 'iii', '1 abc 3')
    call lr(u, 'iii', '2147483648 1 1')
    call lr(u, 'iii', '1 2 3x')
    ! three doubles
    call lr(u, 'ddd', '1.5 -2.5e3 .5')
    call lr(u, 'ddd', '5. 1d3 1D-3')
    call lr(u, 'ddd', '1.0+3 2.0-2 3')
    call lr(u, 'ddd', '0.1 0.2 0.3')
    call lr(u, 'ddd', 'NaN Inf -Infinity')
    call lr(u, 'ddd', 'inf +Infinity nan')
    call lr(u, 'ddd', '1.7976931348623157e308 4.9e-324 -0.0')
    call lr(u, 'ddd', '0.1000000000000000055511151231257827 1.00000000000000011102230246251565e0 7')
    call lr(u, 'ddd', '2*0.25')
    call lr(u, 'ddd', '3*1.5,')
    call lr(u, 'ddd', '1 2 3x')
    call lr(u, 'ddd', '1.2.3 1 1')
    call lr(u, 'ddd', '1 T 2')
    call lr(u, 'ddd', '1E+05 1.E2 -.5e-1')
    call lr(u, 'ddd', '1,,')
    call lr(u, 'ddd', '1e400 -1d400 1e-400')
    ! text, integer, double, logical
    call lr(u, 'cidl', "'abc' 5 2.5 T")
    call lr(u, 'cidl', 'abcdef 5 2.5 .TRUE.')
    call lr(u, 'cidl', "'it''s' 1 1 F")
    call lr(u, 'cidl', '"dq" 1 1 .false.')
    call lr(u, 'cidl', "'a b' , 3, 4.0, t")
    call lr(u, 'cidl', 'ab,5')
    call lr(u, 'cidl', "'x'/")
    call lr(u, 'cidl', 'bare 1 2 TRUE')
    call lr(u, 'cidl', 'x 1 2 .T')
    call lr(u, 'cidl', 'x 1 2 yes')
    call lr(u, 'cidl', 'x 1.5 2 T')
    call lr(u, 'cidl', "'q' 2*")
    call lr(u, 'cidl', 'x 1 2 F extra stuff')
    call lr(u, 'cidl', 'x|1|2|F')
    call lr(u, 'cidl', '2*ab 1 T')
    call lr(u, 'cidl', "'ab' 1 'x' T")
    ! two texts of 16 and 2 characters
    call lr(u, 'ss', "'a long name here!' ab")
    call lr(u, 'ss', 'NAME12345678901234567 XYZ')
    call lr(u, 'ss', "'' 'b'")
    call lr(u, 'ss', 'a,b')
    call lr(u, 'ss', 'a/b')
    call lr(u, 'ss', 'MQ.1 , QF')
    ! three single precision values
    call lr(u, 'fff', '0.1 0.2 0.3')
    call lr(u, 'fff', '16777217 1e-40 3.4028234e38')
    call lr(u, 'fff', '1.00000006 1.00000018 -2.5')
    ! fixed columns
    call fr(u, '(I5,F10.3)', '   12       3.5')
    call fr(u, '(I5,F10.3)', '   12        35')
    call fr(u, '(I5,F10.3)', '1 2    3.5E2')
    call fr(u, '(I5,F10.3)', '   -7   -1.5D-1')
    call fr(u, '(I5,F10.3)', ' ')
    call fr(u, '(I5,F10.3)', '12')
    call fr(u, '(I5,F10.3)', '  abc')
    call fr(u, '(I5,F10.3)', '    1    1.5+3')
    call fr(u, '(I5,F10.3)', '    1     12345')
    call fr(u, '(BZ,I5,F10.3)', '1 2  3 5')
    call fr(u, '(BZ,I5,F10.3)', '  1    2.5    ')
    call fr(u, '(2X,I3,T1,F5.2)', '12345')
    call fr(u, '(I2,1X,E12.4)', ' 1        12345')
    call fr(u, '(I2,1P,F10.3)', ' 1       1.5')
    call fr(u, '(I2,1P,F10.3)', ' 1     1.5E0')
    call fr(u, '(I3,D12.4)', '  4 -1.25D+02')
    call fr(u, '(I5,F10.3)', '    3       NaN')
    call fr(u, '(I5,F10.0)', '    3 1.0000001')
    call frt(u, '(A8)', 'ABCDEFGHIJ')
    call frt(u, '(A4)', 'ABCDEFGHIJ')
    call frt(u, '(A10)', 'ABCDEFGHIJ')
    call frt(u, '(2X,A)', 'ABC')
    call frt(u, '(A4,8X,A60)', 'FREE        the title')
    close (u)
  end subroutine

  ! Writes the records of `input` to a scratch file and reads them back list-directed.
  subroutine prepare(input, s)
    character(len=*), intent(in) :: input
    integer, intent(out) :: s
    integer :: k, st
    character(len=len(input)) :: t
    t = input
    do k = 1, len(t)
      if (t(k:k) == '^') t(k:k) = tab
    end do
    open (newunit=s, file='scratch.txt', status='replace', action='readwrite')
    st = 1
    do k = 1, len(t)
      if (t(k:k) == '|') then
        write (s, '(A)') t(st:k - 1)
        st = k + 1
      end if
    end do
    if (len(t) > 0 .or. st == 1) write (s, '(A)') t(st:)
    rewind (s)
  end subroutine

  function cls(ios) result(c)
    integer, intent(in) :: ios
    character :: c
    c = '0'
    if (ios < 0) c = '-'
    if (ios > 0) c = '+'
  end function

  subroutine lr(u, kind, input)
    integer, intent(in) :: u
    character(len=*), intent(in) :: kind, input
    integer :: s, ios
    integer(int32) :: a, b, c
    real(real64) :: x, y, z
    real(real32) :: f, g, h
    character(len=4) :: t4
    character(len=16) :: t16
    character(len=2) :: t2
    logical :: l
    call prepare(input, s)
    select case (kind)
    case ('iii')
      a = -1; b = -1; c = -1
      read (s, *, iostat=ios) a, b, c
      write (u, '(7A)') kind, tab, input, tab, cls(ios), tab, &
          trim(istr(int(a, int64)))//' '//trim(istr(int(b, int64)))//' '//trim(istr(int(c, int64)))
    case ('ddd')
      x = -1; y = -1; z = -1
      read (s, *, iostat=ios) x, y, z
      write (u, '(7A)') kind, tab, input, tab, cls(ios), tab, dbits(x)//' '//dbits(y)//' '//dbits(z)
    case ('fff')
      f = -1; g = -1; h = -1
      read (s, *, iostat=ios) f, g, h
      write (u, '(7A)') kind, tab, input, tab, cls(ios), tab, sbits(f)//' '//sbits(g)//' '//sbits(h)
    case ('cidl')
      t4 = 'init'; a = -1; x = -1; l = .false.
      read (s, *, iostat=ios) t4, a, x, l
      write (u, '(7A,L1)') kind, tab, input, tab, cls(ios), tab, &
          '['//t4//'] '//trim(istr(int(a, int64)))//' '//dbits(x)//' ', l
    case ('ss')
      t16 = 'init'; t2 = 'xx'
      read (s, *, iostat=ios) t16, t2
      write (u, '(7A)') kind, tab, input, tab, cls(ios), tab, '['//t16//'] ['//t2//']'
    end select
    close (s, status='delete')
  end subroutine

  subroutine fr(u, f, input)
    integer, intent(in) :: u
    character(len=*), intent(in) :: f, input
    integer :: s, ios
    integer(int32) :: a
    real(real64) :: x
    call prepare(input, s)
    a = -1; x = -1
    read (s, f, iostat=ios) a, x
    write (u, '(9A)') 'fmt', tab, f, tab, input, tab, cls(ios), tab, trim(istr(int(a, int64)))//' '//dbits(x)
    close (s, status='delete')
  end subroutine

  subroutine frt(u, f, input)
    integer, intent(in) :: u
    character(len=*), intent(in) :: f, input
    integer :: s, ios
    character(len=8) :: t
    character(len=60) :: t60
    call prepare(input, s)
    t = 'init'; t60 = 'init'
    if (f == '(A4,8X,A60)') then
      read (s, f, iostat=ios) t, t60
    else
      read (s, f, iostat=ios) t
    end if
    write (u, '(9A)') 'fmtA', tab, f, tab, input, tab, cls(ios), tab, '['//t//'] ['//trim(t60)//']'
    close (s, status='delete')
  end subroutine

  ! ---- unformatted records --------------------------------------------------------------------------
  ! Record 1: a header (char80, char8, int32 x 2, real64 x 3); record 2: int32, int32, 8 real64 (a
  ! turn record); record 3: an empty record; record 4: logical, int64, real32; record 5: 2000 real64.
  subroutine write_unformatted()
    integer :: u, k
    real(real64) :: big(2000)
    character(len=80) :: title
    character(len=8) :: tag
    title = 'ZUNKELAR TEST TITLE'
    tag = 'QOD'
    do k = 1, 2000
      big(k) = k * 0.001_real64
    end do
    open (newunit=u, file='unformatted.bin', form='unformatted', access='sequential', status='replace')
    write (u) title, tag, 64_int32, -3_int32, 0.1_real64, -2.5_real64, 1d300
    write (u) 7_int32, 1_int32, (k * 0.5_real64, k = 1, 8)
    write (u)
    write (u) .true., -123456789012_int64, 0.1_real32
    write (u) big
    close (u)
  end subroutine

end program
